#pragma once

#include <functional>
#include <vector>

#include <QString>

class QWidget;

namespace bw::platform {
class ProviderScope;
}

namespace bw::tools {

// One screen the screenshot program can draw. build makes the screen as the
// window's only child, with its data faked in scope; settle (optional) runs
// once it is shown, to open a menu or a panel before the picture is taken.
struct ScreenshotScreen
{
    QString name;
    QString description;
    std::function<QWidget*(platform::ProviderScope& scope, QWidget* window)> build;
    std::function<void(QWidget* screen)> settle;
};

// Signed in as a sample user, synchronised, over an empty database in a
// folder of its own.
void fakeSignedIn(platform::ProviderScope& scope);

// Every screen, by name; add a screen here to make it drawable.
[[nodiscard]] std::vector<ScreenshotScreen> screenshotScreens();

} // namespace bw::tools
