/*
 * Turns typed window operations into named calls on one plug-in channel. Commands pack their
 * arguments into a string-keyed map and drop the reply; queries convert the reply and fall back to
 * false or zero when it lacks the value. No window state is kept here, so a getter reflects what
 * the plug-in answers at that moment.
 */
#include "platform/channels/window_manager_client.h"

#include <utility>

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace bw::platform {

namespace {

// Shared by setSize and setMinimumSize so both send the same keys; size() reads these keys back
// from its reply.
QVariantMap sizeArgs(const QSizeF& s)
{
    return {{u"width"_s, s.width()}, {u"height"_s, s.height()}};
}

} // namespace

WindowManagerClient::WindowManagerClient(ChannelInvoker invoker)
    : m_channel(QString::fromLatin1(windowManagerChannel), std::move(invoker))
{
}

void WindowManagerClient::ensureInitialized() const
{
    m_channel.call(u"ensureInitialized"_s);
}
void WindowManagerClient::waitUntilReadyToShow() const
{
    m_channel.call(u"waitUntilReadyToShow"_s);
}

void WindowManagerClient::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) const
{
    // The style travels as text, not as the enum's number, so reordering TitleBarStyle does not
    // change what is sent.
    m_channel.call(u"setTitleBarStyle"_s,
                   QVariantMap{{u"titleBarStyle"_s, style == TitleBarStyle::hidden ? u"hidden"_s : u"normal"_s},
                               {u"windowButtonVisibility"_s, windowButtonVisibility}});
}

bool WindowManagerClient::isFullScreen() const
{
    // A null reply converts to false, so "no answer" and "not full screen" look the same to the
    // caller.
    return m_channel.call(u"isFullScreen"_s).toBool();
}
void WindowManagerClient::setFullScreen(bool isFullScreen) const
{
    m_channel.call(u"setFullScreen"_s, QVariantMap{{u"isFullScreen"_s, isFullScreen}});
}
bool WindowManagerClient::isMaximized() const
{
    return m_channel.call(u"isMaximized"_s).toBool();
}
void WindowManagerClient::maximize() const
{
    m_channel.call(u"maximize"_s);
}
void WindowManagerClient::unmaximize() const
{
    m_channel.call(u"unmaximize"_s);
}
bool WindowManagerClient::isMinimized() const
{
    return m_channel.call(u"isMinimized"_s).toBool();
}
void WindowManagerClient::minimize() const
{
    m_channel.call(u"minimize"_s);
}
void WindowManagerClient::restore() const
{
    m_channel.call(u"restore"_s);
}
void WindowManagerClient::setSize(const QSizeF& size) const
{
    m_channel.call(u"setSize"_s, sizeArgs(size));
}

QSizeF WindowManagerClient::size() const
{
    // A key missing from the reply reads as 0, so an empty map gives a 0 by 0 size rather than an
    // error.
    const QVariantMap m = m_channel.call(u"getSize"_s).toMap();
    return {m.value(u"width"_s).toDouble(), m.value(u"height"_s).toDouble()};
}

void WindowManagerClient::setPosition(const QPointF& position) const
{
    m_channel.call(u"setPosition"_s, QVariantMap{{u"x"_s, position.x()}, {u"y"_s, position.y()}});
}

QPointF WindowManagerClient::position() const
{
    // Likewise an empty reply gives (0, 0), which is also a valid window position.
    const QVariantMap m = m_channel.call(u"getPosition"_s).toMap();
    return {m.value(u"x"_s).toDouble(), m.value(u"y"_s).toDouble()};
}

void WindowManagerClient::setMinimumSize(const QSizeF& size, double devicePixelRatio) const
{
    QVariantMap args = sizeArgs(size);
    // The ratio is sent beside the size; width and height go out as given, not multiplied by it
    // here.
    args.insert(u"devicePixelRatio"_s, devicePixelRatio);
    m_channel.call(u"setMinimumSize"_s, args);
}

void WindowManagerClient::setTitle(const QString& title) const
{
    m_channel.call(u"setTitle"_s, QVariantMap{{u"title"_s, title}});
}
void WindowManagerClient::show() const
{
    m_channel.call(u"show"_s);
}
void WindowManagerClient::focus() const
{
    m_channel.call(u"focus"_s);
}
void WindowManagerClient::setAsFrameless() const
{
    m_channel.call(u"setAsFrameless"_s);
}
void WindowManagerClient::close() const
{
    m_channel.call(u"close"_s);
}
void WindowManagerClient::startDragging() const
{
    m_channel.call(u"startDragging"_s);
}

} // namespace bw::platform
