/*
 * Defines the process-wide page index, which starts at 0, the notes page.
 */
#include "app/components/navigation/desktop_nav_index.h"

namespace bw {

const platform::StateProvider<int> desktopNavIndexProvider(platform::initialState(0),
                                                           QStringLiteral("desktopNavIndexProvider"));

} // namespace bw
