#pragma once

#include <QString>

namespace bw {

// The text a generation reads from a picked document: the text of a PDF, the
// paragraphs of a .docx, and any other file decoded as UTF-8 (malformed bytes
// become U+FFFD). Old .doc files, other binary files, PDFs without text
// (encrypted or scanned) and files over 20 MB are refused with an
// AppException whose message names the file.
class DocumentText
{
public:
    DocumentText() = delete;

    static constexpr qint64 maxFileBytes = 20LL * 1024 * 1024;

    [[nodiscard]] static QString extract(const QString& path);
};

} // namespace bw
