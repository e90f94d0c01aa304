#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

std::vector<ScreenshotScreen> notesTreeScreens()
{
    return {};
}

} // namespace bw::tools
