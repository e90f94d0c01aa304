#pragma once

#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "platform/channels/screen_client.h"
#include "platform/channels/window_manager_client.h"

namespace bw {

inline constexpr QSizeF startWindowSize{1280, 820};
inline constexpr QSizeF minimumWindowSize{1024, 680};
inline constexpr auto startWindowTitle = u"Orlenna";

// The display under the pointer (the first whose work-area origin extended by
// its full size contains it, else the primary one) and the window's position
// centred in that display's work area.
[[nodiscard]] const platform::Display& displayUnderPointer(const std::vector<platform::Display>& displays,
                                                           const platform::Display& primary, const QPointF& pointer);
[[nodiscard]] QPointF centredWindowPosition(const platform::Display& display, const QSizeF& windowSize);

// Loads the SQLite library by name and opens and closes an in-memory database,
// which proves that it works. Throws AppException when it cannot.
void proveSqliteLibrary();

// The window as the application wants it at start: hidden title bar, normal
// state, 1280 x 820 centred under the pointer, minimum 1024 x 680, titled,
// shown, focused and frameless. Throws ChannelException when a call fails.
void setUpMainWindow(const platform::WindowManagerClient& windowManager, const platform::ScreenClient& screens);

} // namespace bw
