/*
 * Calls eleven group functions in turn and moves their screens into one list, which keeps the
 * order of the array and, within it, the order of each group.
 */
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

// A new group needs a declaration here and an entry in the array below, or its screens can't be
// reached by name.
std::vector<ScreenshotScreen> kitScreens();
std::vector<ScreenshotScreen> shellScreens();
std::vector<ScreenshotScreen> reviewScreens();
std::vector<ScreenshotScreen> aiScreens();
std::vector<ScreenshotScreen> settingsScreens();
std::vector<ScreenshotScreen> editorScreens();
std::vector<ScreenshotScreen> notesPageScreens();
std::vector<ScreenshotScreen> notesEditorScreens();
std::vector<ScreenshotScreen> notesTreeScreens();
std::vector<ScreenshotScreen> notesListScreens();
std::vector<ScreenshotScreen> notesDialogScreens();

std::vector<ScreenshotScreen> screenshotScreens()
{
    std::vector<ScreenshotScreen> all;
    // The loop keeps each returned vector alive until its screens have been moved out.
    for (auto* group :
         {&kitScreens, &shellScreens, &reviewScreens, &aiScreens, &settingsScreens, &editorScreens, &notesPageScreens,
          &notesEditorScreens, &notesTreeScreens, &notesListScreens, &notesDialogScreens})
        for (ScreenshotScreen& s : group())
            all.push_back(std::move(s));
    return all;
}

} // namespace bw::tools
