/*
 * Fingerprints a file on disk by size and SHA-256, and turns a download address into a plain file
 * name whose extension can then be tested.
 */
#include "app/features/app_update/data/installer_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace bw {

std::optional<InstallerFile> InstallerFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads from the open file until its end, so the installer need not be loaded whole first.
    if (!hash.addData(&file))
        return std::nullopt;
    return InstallerFile{path, file.size(), hash.result()};
}

QString installerFileName(const QString& downloadUrl)
{
    // A last segment "My%20App(1).exe" decodes to "My App(1).exe" and comes out as
    // "My_App_1_.exe".
    QString name = QUrl(downloadUrl).fileName(QUrl::FullyDecoded);
    for (QChar& c : name) {
        const bool kept = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'_' || c == u'-';
        if (!kept)
            c = u'_';
    }
    return name;
}

bool isInstallerFileName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QStringLiteral("exe") || suffix == QStringLiteral("msi");
}

} // namespace bw
