/*
 * Drives the router alone, then with the view that turns its location into widgets, and last the
 * key that tracks a navigator widget and its modal dialogs. A router settles its start location in
 * the constructor by asking the redirect callback until it has no further answer, and go() takes
 * the same path. The view reads the router it was given, builds the page for the current location
 * and drops the previous one after a fade, so those checks need a running event loop.
 */
#include "platform/router/router.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/router/navigator_key.h"
#include "platform/router/router_view.h"
#include "tests/support/qt_printers.h"

using namespace bw::platform;

namespace {

// Each route carries a factory instead of a widget, so a page exists only once its factory is
// called. The object name equals the route name without its slash, which is how the view tests
// tell pages apart.
std::vector<RouteDefinition> pages()
{
    auto page = [](const QString& name) {
        // Captures the name by value because the factory runs long after the reference parameter
        // has gone.
        return [name] {
            auto* w = new QLabel(name);
            w->setObjectName(name);
            return static_cast<QWidget*>(w);
        };
    };
    return {{QStringLiteral("/splash"), page(QStringLiteral("splash"))},
            {QStringLiteral("/login"), page(QStringLiteral("login"))},
            {QStringLiteral("/home"), page(QStringLiteral("home"))}};
}

TEST(Router, InitialNameIsNormalised)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    // Empty and "/" both fall back to the given default; "/x" shows that a name is kept even when
    // no route has it.
    const Case cases[] = {{"", "/splash"}, {"/", "/splash"}, {"/home", "/home"}, {"/x", "/x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Router::normaliseInitial(QString::fromUtf8(c.name), QStringLiteral("/splash")),
                  QString::fromUtf8(c.expected));
    }
}

TEST(Router, RedirectSeesEveryNavigationAndAStableAnswerEndsIt)
{
    QStringList seen;
    bool signedIn = false;
    // Starting at /home while signed out asks about /home, gets /login, asks about /login and
    // stops there. Those are the first two entries of seen; each later go() adds one, as its
    // target is accepted at once. signedIn is captured by reference, so flipping it changes the
    // next answer.
    Router router(pages(), QStringLiteral("/home"), [&](const QString& location) -> std::optional<QString> {
        seen << location;
        if (location == QStringLiteral("/splash") || location == QStringLiteral("/login") || signedIn)
            return std::nullopt;
        return QStringLiteral("/login");
    });
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    router.go(QStringLiteral("/splash"));
    EXPECT_EQ(router.location(), QStringLiteral("/splash"));
    signedIn = true;
    router.go(QStringLiteral("/home"));
    EXPECT_EQ(router.location(), QStringLiteral("/home"));
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("/home"), QStringLiteral("/login"), QStringLiteral("/splash"),
                           QStringLiteral("/home")}));
}

TEST(Router, RedirectLoopStops)
{
    // The callback has an answer for each location, so asking until it falls silent would hang the
    // constructor. Where the router ends up is left open; it must only return with some location.
    Router router(pages(), QStringLiteral("/a"), [](const QString& location) -> std::optional<QString> {
        return location == QStringLiteral("/a") ? QStringLiteral("/b") : QStringLiteral("/a");
    });
    EXPECT_FALSE(router.location().isEmpty());
}

TEST(RouterView, ShowsPagesFadesThemAndDeletesTheOldOne)
{
    // Declared before the view, so it outlives the view that refers to it.
    Router router(pages(), QStringLiteral("/splash"), {});
    RouterView view(router);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(view.currentPage());
    EXPECT_EQ(view.currentPage()->objectName(), QStringLiteral("splash"));
    // QPointer turns null when the widget is destroyed, which makes the deletion visible without
    // touching a dangling pointer.
    QPointer<QWidget> splash = view.currentPage();
    EXPECT_EQ(RouterView::routerOf(splash), &router); // how pages navigate
    QWidget outside;
    EXPECT_EQ(RouterView::routerOf(&outside), nullptr);

    router.go(QStringLiteral("/home"));
    EXPECT_EQ(view.currentPage()->objectName(), QStringLiteral("home"));
    EXPECT_NE(view.currentPage()->graphicsEffect(), nullptr); // fading in
    // The wait runs the event loop, which the fade and the deletion need. It returns as soon as
    // the old page is gone; 30 seconds is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 30000));
    EXPECT_EQ(view.currentPage()->graphicsEffect(), nullptr);

    router.go(QStringLiteral("/nowhere"));
    EXPECT_EQ(view.currentPage()->objectName(), QStringLiteral("notFoundPage"));
}

TEST(NavigatorKey, ContextFollowsTheWidgetAndModalRoutesAreNamed)
{
    NavigatorKey key;
    EXPECT_FALSE(key.isMounted());
    auto* navigator = new QWidget;
    navigator->show();
    key.attach(navigator);
    EXPECT_EQ(key.context(), navigator);

    auto* dialog = new QDialog(navigator);
    key.openModal(dialog, QStringLiteral("update_dialog"));
    EXPECT_EQ(key.topModalRouteName(), QStringLiteral("update_dialog"));
    dialog->close();
    EXPECT_EQ(key.topModalRouteName(), QString());

    // Nothing detaches the key first: it has to notice the widget's destruction by itself instead
    // of keeping a dangling pointer.
    delete navigator;
    EXPECT_FALSE(key.isMounted());
    EXPECT_EQ(key.context(), nullptr);
}

} // namespace
