#pragma once

#include <QString>

namespace bw {

// Image sources taken from card Markdown.
class LocalImageService
{
public:
    LocalImageService() = delete;

    // Undoes the percent-encoding Markdown applies to image destinations.
    // Network ("http://", "https://") and "data:" sources stay as they are;
    // a malformed escape or bytes that are not UTF-8 leave the source unchanged.
    [[nodiscard]] static QString decodePathFromMarkdown(const QString& source);
};

} // namespace bw
