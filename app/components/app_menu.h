#pragma once

#include <QColor>
#include <QString>

#include "app/components/app_icons.h"
#include "platform/ui/overlay_host.h"

namespace bw {

// The icon colours of the context menus: muted for most entries, blue for
// the one a menu leads with.
inline const QColor menuIconColour = QColor::fromRgba(0xFF94A3B8);
inline const QColor menuAccentColour = QColor::fromRgba(0xFF60A5FA);

// A menu entry with its icon in iconColour.
[[nodiscard]] platform::MenuEntry appMenuItem(QString key, QString text, AppIcon icon,
                                              const QColor& iconColour = menuIconColour);
// A destructive entry: icon and text in red.
[[nodiscard]] platform::MenuEntry appDangerItem(QString key, QString text, AppIcon icon);

} // namespace bw
