/*
 * Asks the screen plug-in about displays and the cursor and turns its loosely typed replies into
 * Qt values. Each query makes one channel call and hands the reply to the readers below, which
 * treat missing fields as absent or give them defaults.
 */
#include "platform/channels/screen_client.h"

#include <utility>

#include <QVariantList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace bw::platform {

namespace {

// Both keys must be present: a map with only a width gives nullopt, not a size of height 0.
std::optional<QSizeF> readSize(const QVariant& v)
{
    const QVariantMap m = v.toMap();
    if (!m.contains(u"width"_s) || !m.contains(u"height"_s))
        return std::nullopt;
    return QSizeF(m.value(u"width"_s).toDouble(), m.value(u"height"_s).toDouble());
}

std::optional<QPointF> readPoint(const QVariant& v)
{
    const QVariantMap m = v.toMap();
    if (!m.contains(u"x"_s) || !m.contains(u"y"_s))
        return std::nullopt;
    return QPointF(m.value(u"x"_s).toDouble(), m.value(u"y"_s).toDouble());
}

Display readDisplay(const QVariant& v)
{
    const QVariantMap m = v.toMap();
    Display d;
    d.id = m.value(u"id"_s).toString();
    d.name = m.value(u"name"_s).toString();
    d.size = readSize(m.value(u"size"_s)).value_or(QSizeF());
    d.visiblePosition = readPoint(m.value(u"visiblePosition"_s));
    d.visibleSize = readSize(m.value(u"visibleSize"_s));
    // A missing, non-numeric, zero or negative scale becomes 1.0, so dividing by the factor stays
    // defined.
    bool ok = false;
    const double scale = m.value(u"scaleFactor"_s).toDouble(&ok);
    d.scaleFactor = ok && scale > 0 ? scale : 1.0;
    return d;
}

} // namespace

ScreenClient::ScreenClient(ChannelInvoker invoker)
    : m_channel(QString::fromLatin1(screenChannel), std::move(invoker))
{
}

Display ScreenClient::primaryDisplay() const
{
    return readDisplay(m_channel.call(u"getPrimaryDisplay"_s));
}

std::vector<Display> ScreenClient::allDisplays() const
{
    std::vector<Display> out;
    for (const QVariant& v : m_channel.call(u"getAllDisplays"_s).toList())
        out.push_back(readDisplay(v));
    return out;
}

QPointF ScreenClient::cursorScreenPoint() const
{
    // An unreadable reply gives (0, 0), which callers cannot tell from a cursor at the origin.
    return readPoint(m_channel.call(u"getCursorScreenPoint"_s)).value_or(QPointF());
}

} // namespace bw::platform
