#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

std::vector<ScreenshotScreen> notesListScreens()
{
    return {};
}

} // namespace bw::tools
