/*
 * Declares the typed front of the window plug-in's channel. The methods are const because they act
 * on the window and leave this object unchanged; its one member is the channel client they all
 * call through.
 */
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "platform/channels/channel_client.h"

namespace bw::platform {

inline constexpr auto windowManagerChannel = "window_manager";

// Sent to the plug-in by name, so a new value also needs its own text in setTitleBarStyle, which
// sends everything but hidden as "normal".
enum class TitleBarStyle { normal, hidden };

// The window service: the application's only way to its window. Every call
// waits for the plug-in and throws ChannelException when it fails.
class WindowManagerClient
{
public:
    explicit WindowManagerClient(ChannelInvoker invoker);

    void ensureInitialized() const;
    void waitUntilReadyToShow() const;
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) const;
    [[nodiscard]] bool isFullScreen() const;
    void setFullScreen(bool isFullScreen) const;
    [[nodiscard]] bool isMaximized() const;
    void maximize() const;
    void unmaximize() const;
    [[nodiscard]] bool isMinimized() const;
    void minimize() const;
    void restore() const;
    void setSize(const QSizeF& size) const;
    [[nodiscard]] QSizeF size() const;
    void setPosition(const QPointF& position) const;
    [[nodiscard]] QPointF position() const;
    // Unlike setSize, this also takes the device pixel ratio, which is passed on to the plug-in.
    void setMinimumSize(const QSizeF& size, double devicePixelRatio) const;
    void setTitle(const QString& title) const;
    void show() const;
    void focus() const;
    void setAsFrameless() const;
    void close() const;
    void startDragging() const;

private:
    ChannelClient m_channel;
};

} // namespace bw::platform
