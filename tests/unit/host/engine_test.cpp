/*
 * Exercises the engine in the test's own process, and the plug-ins' channels and helper functions.
 * The engine tests build an EngineFixture, which goes through the host's start-up steps, then turn
 * the Qt event loop until the first-frame callback sets shown. Channel calls go through static
 * AppBinding functions, so they take no handle to the fixture's engine. The last two tests call
 * plug-in functions directly and build no fixture.
 */
#include <memory>
#include <optional>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/app_binding.h"
#include "engine/engine.h"
#include "engine/view_controller.h"
#include "host/common/engine_project.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "plugins/screen/screen_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;
using engine::MethodResult;

namespace {

// The second argument has a space in it, so a test can see that arguments arrive as separate
// strings and are neither joined nor split again.
host::EngineProject projectFor(const char* library)
{
    host::EngineProject p;
    p.aotLibraryPath = QString::fromUtf8(library).toStdU16String();
    p.entryPointArguments = {"a", "b c"};
    return p;
}

// The host's steps: controller, plug-ins, view embedded, shown on the first frame.
struct EngineFixture
{
    // Declared before controller and so destroyed after it: the controller goes while the window
    // that holds its view still exists.
    QWidget window;
    std::unique_ptr<engine::ViewController> controller;
    bool shown = false;

    explicit EngineFixture(const char* library)
    {
        window.resize(640, 400);
        controller = engine::ViewController::create(640, 400, engine::Engine::create(projectFor(library)));
        // A failed create leaves controller null and the set-up ends here, without plug-ins or
        // callback. Tests check controller before they use it.
        if (!controller)
            return;
        // Registered before the event loop turns. The entry point runs from the loop, so the
        // channels are in place when the application starts.
        plugins::registerScreenPlugin(controller->engine()->registrar(u"ScreenPlugin"_s));
        plugins::registerWindowManagerPlugin(controller->engine()->registrar(u"WindowManagerPlugin"_s));
        // Adding the view to the window's layout makes it a child of the window, and the zero
        // margins let it fill the whole client area.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller->view());
        // Set before the redraw is asked for, so the first frame can't pass unseen. The lambda
        // keeps this; the QWidget member can't be copied or moved, so the fixture stays at its
        // address.
        controller->engine()->setNextFrameCallback([this] {
            shown = true;
            window.show();
        });
        controller->forceRedraw();
    }
    MethodResult call(const QString& channel, const QString& method, const QVariant& args = {})
    {
        return engine::AppBinding::invokeMethod(channel, method, args);
    }
};

} // namespace

TEST(Engine, NoEngineWithoutLibraryOrEntryPoint)
{
    // Creation reports failure by a null result: for a path that does not exist, for a library
    // that loads but has no entry point, and for a null engine handed on to the view controller.
    EXPECT_EQ(engine::Engine::create(projectFor("/nonexistent/data/app.so")), nullptr);
    EXPECT_EQ(engine::Engine::create(projectFor(TEST_NO_ENTRY_LIBRARY)), nullptr);
    EXPECT_EQ(engine::ViewController::create(10, 10, nullptr), nullptr);
}

TEST(Engine, RunsTheEntryPointLaterAndShowsTheWindowOnlyAfterTheFirstFrame)
{
    EngineFixture f(TEST_APP_LIBRARY);
    ASSERT_TRUE(f.controller);
    // Nothing ran yet: the host still gets to register plug-ins first.
    EXPECT_FALSE(f.controller->engine()->hasMountedRoot());
    EXPECT_FALSE(f.window.isVisible());
    // qWaitFor runs the event loop, which is what lets the entry point run at all. The 30000 ms
    // are an upper bound; it returns as soon as shown is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.shown; }, 30000));
    EXPECT_TRUE(f.controller->engine()->hasMountedRoot());
    // testRoot is the label the test library mounts. Finding it below the view shows that the root
    // was placed inside the view and not left as a window of its own.
    EXPECT_NE(f.controller->view()->findChild<QLabel*>(u"testRoot"_s), nullptr);
    EXPECT_EQ(engine::AppBinding::entryPointArguments(), (QStringList{u"a"_s, u"b c"_s}));

    // A later one-shot callback fires on the next painted frame, once.
    int frames = 0;
    f.controller->engine()->setNextFrameCallback([&frames] { ++frames; });
    f.controller->forceRedraw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 1; }, 30000));
    // A callback that stayed installed would count this redraw too; the 100 ms of event loop give
    // it the time to do so.
    f.controller->forceRedraw();
    QTest::qWait(100);
    EXPECT_EQ(frames, 1);
}

// A native child window of its own would stay a raster surface; once a web
// page brings GL composition into the window, nothing drawn there would reach
// the screen again.
TEST(Engine, TheViewDrawsIntoItsWindowsOwnSurface)
{
    EngineFixture f(TEST_APP_LIBRARY);
    ASSERT_TRUE(f.controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.shown; }, 30000));
    // internalWinId() only reports an existing native handle. winId() would create one and so
    // bring about the very state this test rules out.
    EXPECT_FALSE(f.controller->view()->internalWinId());
    EXPECT_TRUE(f.window.internalWinId());
}

TEST(Engine, WorkForTheShownFrameWaitsPastTheFrameDrawnBeforeTheWindowShows)
{
    EngineFixture f(TEST_APP_LIBRARY);
    ASSERT_TRUE(f.controller);
    int shownRuns = 0;
    // -1 means the callback never ran, so the 0 expected below proves both that it ran and that it
    // ran before the work for the shown frame.
    int shownRunsAtFirstFrame = -1;
    f.controller->engine()->whenFrameShown([&] {
        EXPECT_TRUE(f.window.isVisible());
        ++shownRuns;
    });
    // This callback must be kept beside the fixture's and not replace it: the fixture's shows the
    // window, and without that shownRuns would stay 0.
    f.controller->engine()->setNextFrameCallback([&] { shownRunsAtFirstFrame = shownRuns; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownRuns == 1; }, 30000));
    EXPECT_EQ(shownRunsAtFirstFrame, 0);

    // Once shown, later work runs at once, and nothing runs twice.
    f.controller->engine()->whenFrameShown([&] { ++shownRuns; });
    // No event loop turn lies between the call and this check, so the work has to run inside
    // whenFrameShown itself.
    EXPECT_EQ(shownRuns, 2);
    f.controller->forceRedraw();
    QTest::qWait(100);
    EXPECT_EQ(shownRuns, 2);
}

TEST(Engine, WindowManagerChannelDrivesTheTopLevelWindow)
{
    EngineFixture f(TEST_APP_LIBRARY);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.shown; }, 30000));
    const QString wm = u"window_manager"_s;
    EXPECT_TRUE(f.call(wm, u"setSize"_s, QVariantMap{{u"width"_s, 1280}, {u"height"_s, 820}}).isSuccess());
    EXPECT_EQ(f.call(wm, u"getSize"_s).value.toMap(), (QVariantMap{{u"width"_s, 1280}, {u"height"_s, 820}}));
    // The ratio sent along does not scale the size: the minimum becomes 1024 x 680, not 1280 x
    // 850.
    f.call(wm, u"setMinimumSize"_s, QVariantMap{{u"width"_s, 1024}, {u"height"_s, 680}, {u"devicePixelRatio"_s, 1.25}});
    EXPECT_EQ(f.window.minimumSize(), QSize(1024, 680));
    f.window.resize(800, 500); // the user cannot go below it
    EXPECT_EQ(f.window.size(), QSize(1024, 680));
    f.call(wm, u"setTitle"_s, QVariantMap{{u"title"_s, u"Orlenna"_s}});
    EXPECT_EQ(f.window.windowTitle(), u"Orlenna"_s);

    f.call(wm, u"maximize"_s);
    EXPECT_TRUE(f.call(wm, u"isMaximized"_s).value.toBool());
    f.call(wm, u"unmaximize"_s);
    EXPECT_FALSE(f.call(wm, u"isMaximized"_s).value.toBool());

    // QWidget::setWindowFlags hides the widget it is called on, so a handler that uses it has to
    // show the window again.
    f.call(wm, u"setAsFrameless"_s);
    EXPECT_TRUE(f.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.window.isVisible()); // changing the flags does not hide it

    // An unknown method on a known channel and an unknown channel end in the same status.
    EXPECT_EQ(f.call(wm, u"noSuchMethod"_s).status, MethodResult::Status::notImplemented);
    EXPECT_EQ(f.call(u"no_such_channel"_s, u"x"_s).status, MethodResult::Status::notImplemented);

    const MethodResult displays = f.call(u"screen"_s, u"getAllDisplays"_s);
    ASSERT_TRUE(displays.isSuccess());
    ASSERT_FALSE(displays.value.toList().isEmpty());
    EXPECT_TRUE(displays.value.toList().first().toMap().contains(u"visibleSize"_s));
}

TEST(Plugins, UrlLauncherAndFileSelectorRefuseWhatIsNotTheirs)
{
    struct Case
    {
        const char* url;
        bool launchable;
    };
    const Case cases[] = {
        {"https://api.brindlewick.example/agreement", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"/usr/bin/xterm", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(plugins::isLaunchableUrl(QString::fromUtf8(c.url)), c.launchable);
    }
    // The first group loses the dot of ".jpg" and gives "*.png *.jpg" under its label. The second
    // has no label, so its pattern serves as one, and "*" and "a/b" are dropped. The third has no
    // extensions and yields no entry. ";;" is Qt's separator between filters.
    const QVariantList groups = {
        QVariantMap{{u"label"_s, u"图片"_s}, {u"extensions"_s, QVariantList{u"png"_s, u".jpg"_s}}},
        QVariantMap{{u"extensions"_s, QVariantList{u"pdf"_s, u"*"_s, u"a/b"_s}}},
        QVariantMap{{u"label"_s, u"empty"_s}, {u"extensions"_s, QVariantList{}}},
    };
    EXPECT_EQ(plugins::nameFilters(groups), u"图片 (*.png *.jpg);;*.pdf (*.pdf)"_s);
}

// The answer comes from the module beside the program, loaded at this first question.
TEST(Plugins, ConnectivityAnswersKnownKindsOrNone)
{
    const std::optional<QStringList> kinds = plugins::currentConnectivity();
    ASSERT_TRUE(kinds.has_value());
    ASSERT_FALSE(kinds->isEmpty());
    const QStringList known = {u"wifi"_s, u"ethernet"_s, u"mobile"_s, u"other"_s};
    // "none" has to stand alone; a list that holds it beside a real kind fails.
    if (kinds->contains(u"none"_s)) {
        EXPECT_EQ(*kinds, QStringList{u"none"_s});
        return;
    }
    for (const QString& kind : *kinds)
        EXPECT_TRUE(known.contains(kind)) << kind.toStdString();
}
