/*
 * Undoes percent escapes in image sources, all or nothing: if one escape or the resulting UTF-8 is
 * bad, the caller gets the source back untouched. The work is done on bytes, since a single
 * character may be spread over several escapes.
 */
#include "app/shared/text/local_image_service.h"

#include <optional>

#include <QByteArray>
#include <QStringDecoder>

namespace bw {

using namespace Qt::StringLiterals;

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict: QByteArray::fromPercentEncoding lets a malformed escape through.
std::optional<QString> decodeUriComponent(const QString& text)
{
    const QByteArray in = text.toUtf8(); // escapes are ASCII, other characters pass through
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // An escape needs two more bytes: in "a%4" the "%" is at 1 and the size is 3, so it is
        // refused.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int high = hexValue(in[i + 1]);
        const int low = hexValue(in[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%E5" gives 14 * 16 + 5 = 229, a lone UTF-8 lead byte, so decoding waits until all bytes
        // are gathered.
        out.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The call returns a lazy object; naming QString runs the conversion before hasError is asked.
    QString decoded = utf8(out);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

QString LocalImageService::decodePathFromMarkdown(const QString& source)
{
    if (source.startsWith(u"http://"_s) || source.startsWith(u"https://"_s) || source.startsWith(u"data:"_s))
        return source;
    if (!source.contains(u'%'))
        return source;
    return decodeUriComponent(source).value_or(source);
}

} // namespace bw
