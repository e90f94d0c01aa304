#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

std::vector<ScreenshotScreen> notesPageScreens()
{
    return {};
}

} // namespace bw::tools
