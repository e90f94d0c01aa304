#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/features/shell/presentation/desktop_rail.h"
#include "platform/core/paths.h"
#include "platform/state/provider_scope.h"
#include "tests/support/shell/shell_fakes.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

namespace {

// Signed in as a sample user, synchronised, over an empty database in a
// folder of its own.
void fakeSignedIn(platform::ProviderScope& scope)
{
    static QTemporaryDir documents;
    platform::setDocumentsDirOverride(documents.path());
    auto auth = std::make_shared<test::ScriptedAuth>(
        AuthState::authenticated(test::testUser(u"u1"_s, u"林晓雨"_s)));
    test::installShellFakes(scope, auth, std::make_shared<test::ScriptedSync>(),
                            std::make_shared<test::RecordingChannels>());
}

} // namespace

std::vector<ScreenshotScreen> shellScreens()
{
    auto home = [](platform::ProviderScope& scope, QWidget* window) -> QWidget* {
        fakeSignedIn(scope);
        return new DesktopHomePage(window);
    };
    return {
        {u"home"_s, u"the home shell, notes selected, synchronised"_s, home, {}},
        {u"home-avatar-menu"_s, u"the home shell with the account menu open"_s, home,
         [](QWidget* screen) {
             auto* page = static_cast<DesktopHomePage*>(screen);
             RailAvatar* avatar = page->rail()->avatar();
             QMetaObject::invokeMethod(avatar, [avatar] {
                 QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), avatar->mapToGlobal(QPointF(20, 20)),
                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                 QCoreApplication::sendEvent(avatar, &release);
             });
         }},
    };
}

} // namespace bw::tools
