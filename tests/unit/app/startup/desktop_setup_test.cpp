/*
 * Checks how the main window is placed and prepared at start. The first test feeds plain Display
 * values to the placement functions and compares positions. The second runs the whole set-up
 * against a fake channel invoker that logs each call and answers from canned replies, so the order
 * of calls and the values derived from the replies can be compared as one list of strings.
 */
#include <vector>

#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/app/startup/desktop_setup.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;
using platform::Display;

namespace {

// "key=value" pairs in key order.
QString describe(const QVariant& args)
{
    QStringList parts;
    const QVariantMap map = args.toMap();
    // QVariantMap iterates sorted by key, so the text does not depend on insertion order: width,
    // height and devicePixelRatio come out as "devicePixelRatio=1.5 height=680 width=1024".
    for (auto it = map.begin(); it != map.end(); ++it)
        parts << it.key() + u'=' + it.value().toString();
    return parts.join(u' ');
}

// Display takes the size before the origin, the reverse of the parameters here; the id fills both
// of its first two fields.
Display display(const QString& id, QPointF origin, QSizeF size, QSizeF work)
{
    return {id, id, size, origin, work, 1.0};
}

} // namespace

TEST(DesktopSetup, CentresInTheWorkAreaOfTheDisplayUnderThePointer)
{
    const Display primary = display(u"primary"_s, {0, 0}, {1920, 1080}, {1920, 1040});
    const Display second = display(u"second"_s, {1920, 0}, {2560, 1440}, {2560, 1400});
    const std::vector<Display> displays = {primary, second};
    const QSizeF window(1280, 820);

    struct Case
    {
        const char* name;
        QPointF pointer;
        QPointF expected;
    };
    // Each position is the work area's origin plus half the space left over. On the primary that
    // is (1920 - 1280) / 2 = 320 and (1040 - 820) / 2 = 110; on the second, 1920 + (2560 - 1280) /
    // 2 = 2560 and (1400 - 820) / 2 = 290. A pointer outside both falls back to the primary. A
    // display's right edge is exclusive, so x = 1920 already belongs to the second.
    const Case cases[] = {
        {"on the primary", {100, 100}, {320, 110}},
        {"on the second display", {2000, 500}, {2560, 290}},
        {"outside every display", {-500, 3000}, {320, 110}},
        {"right edge belongs to the next", {1920, 10}, {2560, 290}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(centredWindowPosition(displayUnderPointer(displays, primary, c.pointer), window), c.expected);
    }

    // No work area known: the full size from the origin (0, 0).
    const Display bare{u"bare"_s, u"bare"_s, {1600, 900}, std::nullopt, std::nullopt, 1.0};
    // (1600 - 1280) / 2 = 160 and (900 - 820) / 2 = 40.
    EXPECT_EQ(centredWindowPosition(bare, window), QPointF(160, 40));
}

TEST(DesktopSetup, RequestsTheWindowInOrderAndLeavesMaximisedAndFullScreen)
{
    QStringList calls;
    // State of the fake window: setSize overwrites it and getSize reports it. The start height of
    // 720 differs on purpose from what set-up must request: only 820 gives the expected y of (1040
    // - 820) / 2 = 110, while 720 would give 160.
    QSizeF size(1280, 720);
    const platform::ChannelInvoker invoker = [&](const QString& channel, const QString& method, const QVariant& args) {
        calls << channel + u'.' + method;
        platform::ChannelReply r{platform::ChannelReply::Status::success, true, {}, {}};
        // Answering true makes set-up leave both states, hence setFullScreen and unmaximize right
        // after their queries in the expected list; the false for isMinimized is followed directly
        // by setSize.
        if (method == u"isFullScreen"_s || method == u"isMaximized"_s)
            r.value = true;
        else if (method == u"isMinimized"_s)
            r.value = false;
        else if (method == u"setSize"_s)
            size = QSizeF(args.toMap().value(u"width"_s).toDouble(), args.toMap().value(u"height"_s).toDouble());
        else if (method == u"getSize"_s)
            r.value = QVariantMap{{u"width"_s, size.width()}, {u"height"_s, size.height()}};
        else if (method == u"getAllDisplays"_s)
            r.value = QVariantList{QVariantMap{{u"id"_s, u"a"_s},
                                               {u"size"_s, QVariantMap{{u"width"_s, 1920}, {u"height"_s, 1080}}},
                                               {u"visiblePosition"_s, QVariantMap{{u"x"_s, 0}, {u"y"_s, 0}}},
                                               {u"visibleSize"_s, QVariantMap{{u"width"_s, 1920}, {u"height"_s, 1040}}},
                                               {u"scaleFactor"_s, 1.5}}};
        else if (method == u"getPrimaryDisplay"_s)
            r.value = QVariantMap{{u"id"_s, u"a"_s}, {u"size"_s, QVariantMap{{u"width"_s, 1920}, {u"height"_s, 1080}}}};
        else if (method == u"getCursorScreenPoint"_s)
            r.value = QVariantMap{{u"x"_s, 5}, {u"y"_s, 5}};
        // Only these three calls are logged with their arguments; the others are compared by name
        // and order alone.
        if (method == u"setPosition"_s || method == u"setMinimumSize"_s || method == u"setTitle"_s)
            calls.last() += u' ' + describe(args);
        return r;
    };
    setUpMainWindow(platform::WindowManagerClient(invoker), platform::ScreenClient(invoker));
    // The pointer at (5, 5) lies on display "a". Its entry in the getAllDisplays reply carries the
    // 1040 high work area and the scale of 1.5, which the getPrimaryDisplay reply lacks, so y=110
    // and devicePixelRatio=1.5 show that the listed entry was used.
    const QStringList expected = {u"window_manager.ensureInitialized"_s,
                                  u"window_manager.waitUntilReadyToShow"_s,
                                  u"window_manager.setTitleBarStyle"_s,
                                  u"window_manager.isFullScreen"_s,
                                  u"window_manager.setFullScreen"_s,
                                  u"window_manager.isMaximized"_s,
                                  u"window_manager.unmaximize"_s,
                                  u"window_manager.isMinimized"_s,
                                  u"window_manager.setSize"_s,
                                  u"screen.getAllDisplays"_s,
                                  u"screen.getPrimaryDisplay"_s,
                                  u"screen.getCursorScreenPoint"_s,
                                  u"window_manager.getSize"_s,
                                  u"window_manager.setPosition x=320 y=110"_s,
                                  u"window_manager.setMinimumSize devicePixelRatio=1.5 height=680 width=1024"_s,
                                  u"window_manager.setTitle title=Orlenna"_s,
                                  u"window_manager.show"_s,
                                  u"window_manager.focus"_s,
                                  u"window_manager.setAsFrameless"_s};
    EXPECT_EQ(calls, expected);
}
