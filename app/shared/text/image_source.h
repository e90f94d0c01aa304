#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace bw {

// How an image view reads a (decoded) image source from card text.
enum class ImageSourceKind {
    network,    // "http://" or "https://": through the image cache
    inlineData, // "data:": Base64 after the first ","
    localFile,  // anything else: a path on this machine
};

[[nodiscard]] ImageSourceKind imageSourceKind(const QString& source);

// Inline payloads and local files larger than this are not read.
inline constexpr qint64 maxImageSourceBytes = 10 * 1024 * 1024;

// The bytes of a "data:" source: strict Base64 of the text after the first
// "," (of the whole source when it has none). None when the text is not
// valid Base64, decodes to nothing, or is over the cap.
[[nodiscard]] std::optional<QByteArray> inlineImageBytes(const QString& source);

// Whether a local source may be read at all: an absolute path (with a drive
// letter on Windows) of a regular file within the cap. UNC and device paths
// ("\\host\share", "//host", "\\?\", "\\.\"), "file:" URLs and relative paths
// are refused; opening a UNC path would hand the user's credentials to that host.
[[nodiscard]] bool isReadableLocalImagePath(const QString& path);

// The file's bytes, or none when the path is refused or cannot be read.
[[nodiscard]] std::optional<QByteArray> localImageBytes(const QString& path);

} // namespace bw
