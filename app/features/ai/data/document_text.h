#pragma once

#include <functional>

#include <QString>

namespace bw {

// The text a generation reads from a picked document: the text of a PDF, the
// paragraphs of a .docx (text boxes included, once each), and any other file
// as text: by its byte-order mark (UTF-8, UTF-16 LE or BE), else as UTF-8
// (a few bad bytes become U+FFFD), else as GB18030. Old .doc files, other
// binary files, files without text (an encrypted or scanned PDF, a blank
// text file), files over 20 MB and text past maxSourceTextChars are refused
// with an AppException whose message names the file. Once `stopped` answers
// true the read ends with an AppException.
class DocumentText
{
public:
    DocumentText() = delete;

    static constexpr qint64 maxFileBytes = 20LL * 1024 * 1024;

    [[nodiscard]] static QString extract(const QString& path, const std::function<bool()>& stopped = {});
};

} // namespace bw
