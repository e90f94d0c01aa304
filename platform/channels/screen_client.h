/*
 * Declares the display data and the client that fetches it. ScreenClient stores no displays
 * itself, so each query goes through the channel again.
 */
#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "platform/channels/channel_client.h"

namespace bw::platform {

inline constexpr auto screenChannel = "screen";

// One display in logical pixels; the work area (visible part) may be unknown.
struct Display
{
    QString id;
    QString name;
    QSizeF size;
    // Empty when the reply lacks either coordinate, which keeps an unknown position apart from a
    // real (0, 0).
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    double scaleFactor = 1.0;

    bool operator==(const Display&) const = default;
};

class ScreenClient
{
public:
    explicit ScreenClient(ChannelInvoker invoker);

    [[nodiscard]] Display primaryDisplay() const;
    [[nodiscard]] std::vector<Display> allDisplays() const;
    [[nodiscard]] QPointF cursorScreenPoint() const;

private:
    ChannelClient m_channel;
};

} // namespace bw::platform
