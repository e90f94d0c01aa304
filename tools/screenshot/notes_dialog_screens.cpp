#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

std::vector<ScreenshotScreen> notesDialogScreens()
{
    return {};
}

} // namespace bw::tools
