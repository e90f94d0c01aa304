/*
 * Sorts image sources by their prefix and reads the bytes of inline and local ones under one
 * shared size cap. Network sources are only classified here. localImageBytes runs the path check
 * itself, so its callers need not do so first. A refused path, an unreadable file and an empty one
 * all come back as the same empty optional.
 */
#include "app/shared/text/image_source.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace bw {

using namespace Qt::StringLiterals;

ImageSourceKind imageSourceKind(const QString& source)
{
    if (source.startsWith(u"http://"_s) || source.startsWith(u"https://"_s))
        return ImageSourceKind::network;
    if (source.startsWith(u"data:"_s))
        return ImageSourceKind::inlineData;
    return ImageSourceKind::localFile;
}

std::optional<QByteArray> inlineImageBytes(const QString& source)
{
    const qsizetype comma = source.indexOf(u',');
    const QStringView payload = comma >= 0 ? QStringView(source).mid(comma + 1) : QStringView(source);
    // Base64 grows the bytes by a third; refuse before decoding anything large.
    if (payload.size() > (maxImageSourceBytes / 3 + 1) * 4)
        return std::nullopt;
    // The cap of 10485760 bytes allows (3495253 + 1) * 4 = 13981016 characters, which can decode
    // to 10485762 bytes, so the exact size is tested again after decoding.
    auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters above U+00FF into "?", which the strict decoder refuses.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > maxImageSourceBytes)
        return std::nullopt;
    return std::move(decoded.decoded);
}

bool isReadableLocalImagePath(const QString& path)
{
    // Tested before the platform rules, because "//host/a.png" would pass the leading slash test
    // used outside Windows.
    if (path.isEmpty() || path.startsWith(u"\\\\"_s) || path.startsWith(u"//"_s) || path.startsWith(u"\\/"_s)
        || path.startsWith(u"/\\"_s))
        return false;
    if (path.startsWith(u"file:"_s, Qt::CaseInsensitive))
        return false;
#ifdef Q_OS_WIN
    // "C:/a.png" matches; "C:a.png" does not, as it depends on the drive's current directory.
    static const QRegularExpression drivePath(uR"(^[A-Za-z]:[\\/])"_s);
    if (!drivePath.match(path).hasMatch())
        return false;
#else
    if (!path.startsWith(u'/'))
        return false;
#endif
    const QFileInfo info(path);
    return info.isFile() && info.size() <= maxImageSourceBytes;
}

std::optional<QByteArray> localImageBytes(const QString& path)
{
    if (!isReadableLocalImagePath(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte more than the cap exposes a file that grew after the size check, instead
    // of returning it cut short.
    QByteArray bytes = file.read(maxImageSourceBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maxImageSourceBytes)
        return std::nullopt;
    return bytes;
}

} // namespace bw
