#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace bw {

// An installer as it was when its download finished. Before it is started the
// file is copied into a private folder and the copy must still match, so a
// file replaced or altered in the temporary folder since then is never run.
struct InstallerFile
{
    QString path;
    qint64 size = -1;
    QByteArray sha256;

    // None when the file cannot be read.
    [[nodiscard]] static std::optional<InstallerFile> read(const QString& path);
    bool operator==(const InstallerFile&) const = default;
    // The same bytes, wherever they lie.
    [[nodiscard]] bool sameBytes(const InstallerFile& other) const
    {
        return size == other.size && sha256 == other.sha256;
    }
};

// The name a download is saved under: the address's last path segment,
// decoded, with every character outside A-Z, a-z, 0-9, ".", "_" and "-"
// replaced by "_". Empty when the path ends in "/" (or has no segment).
[[nodiscard]] QString installerFileName(const QString& downloadUrl);

// Only Windows installers are accepted: ".exe" and ".msi", in any case.
[[nodiscard]] bool isInstallerFileName(const QString& name);

} // namespace bw
