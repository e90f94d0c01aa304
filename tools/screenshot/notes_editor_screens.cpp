#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

std::vector<ScreenshotScreen> notesEditorScreens()
{
    return {};
}

} // namespace bw::tools
