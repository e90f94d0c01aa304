/*
 * Builds menu entries with drawn icons. The danger form passes dangerColour to the plain one for
 * the icon, then sets the flag and text colour itself.
 */
#include "app/components/app_menu.h"

namespace bw {

platform::MenuEntry appMenuItem(QString key, QString text, AppIcon icon, const QColor& iconColour)
{
    platform::MenuEntry e = platform::MenuEntry::item(std::move(key), std::move(text));
    e.icon = AppIcons::icon(icon, iconColour);
    return e;
}

platform::MenuEntry appDangerItem(QString key, QString text, AppIcon icon)
{
    platform::MenuEntry e = appMenuItem(std::move(key), std::move(text), icon, platform::MenuEntry::dangerColour);
    e.isDanger = true;
    e.colour = platform::MenuEntry::dangerColour;
    return e;
}

} // namespace bw
