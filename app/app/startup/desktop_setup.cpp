#include "app/app/startup/desktop_setup.h"

#include <vector>

#include <QLibrary>
#include <QString>

#include <sqlite3.h>

#include "platform/core/app_exception.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

struct SqliteLibraryName
{
    QString name;
    int version = -1; // none
};

// Tried in order. On Windows the host restricts library loads to its own
// folder and the system folder, so a planted sqlite3.dll in the current
// folder is never picked up. Elsewhere the name and its version are given
// apart, so that the loader's first try is libsqlite3.so.0 itself rather than
// a search of every library folder for a name with ".so" added.
std::vector<SqliteLibraryName> sqliteLibraryNames()
{
#ifdef Q_OS_WIN
    return {{u"sqlite3.dll"_s}, {u"winsqlite3.dll"_s}};
#else
    return {{u"sqlite3"_s, 0}};
#endif
}

using OpenFunction = int (*)(const char*, sqlite3**, int, const char*);
using CloseFunction = int (*)(sqlite3*);

} // namespace

const platform::Display& displayUnderPointer(const std::vector<platform::Display>& displays,
                                             const platform::Display& primary, const QPointF& pointer)
{
    for (const platform::Display& d : displays) {
        // Half-open, so a point on the edge between two displays belongs to one only.
        const QPointF origin = d.visiblePosition.value_or(QPointF(0, 0));
        if (pointer.x() >= origin.x() && pointer.x() < origin.x() + d.size.width() && pointer.y() >= origin.y()
            && pointer.y() < origin.y() + d.size.height())
            return d;
    }
    return primary;
}

QPointF centredWindowPosition(const platform::Display& display, const QSizeF& windowSize)
{
    const QPointF origin = display.visiblePosition.value_or(QPointF(0, 0));
    const QSizeF work = display.visibleSize.value_or(display.size);
    return {origin.x() + (work.width() - windowSize.width()) / 2,
            origin.y() + (work.height() - windowSize.height()) / 2};
}

void proveSqliteLibrary()
{
    QString failures;
    for (const auto& [name, version] : sqliteLibraryNames()) {
        QLibrary library(name, version); // a negative version: the name alone
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            failures += library.errorString() + u"; "_s;
            continue;
        }
        auto open = reinterpret_cast<OpenFunction>(library.resolve("sqlite3_open_v2"));
        auto close = reinterpret_cast<CloseFunction>(library.resolve("sqlite3_close"));
        if (open == nullptr || close == nullptr) {
            failures += name + u": not a SQLite library; "_s;
            continue;
        }
        sqlite3* db = nullptr;
        const int rc = open(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        close(db); // also frees a handle that failed to open; null is fine
        if (rc == SQLITE_OK)
            return;
        failures += name + u": in-memory open failed ("_s + QString::number(rc) + u"); "_s;
    }
    throw AppException(u"无法加载 SQLite 库: "_s + failures);
}

void setUpMainWindow(const platform::WindowManagerClient& windowManager, const platform::ScreenClient& screens)
{
    windowManager.ensureInitialized();
    windowManager.waitUntilReadyToShow();
    windowManager.setTitleBarStyle(platform::TitleBarStyle::hidden, false);
    if (windowManager.isFullScreen())
        windowManager.setFullScreen(false);
    if (windowManager.isMaximized())
        windowManager.unmaximize();
    if (windowManager.isMinimized())
        windowManager.restore();
    windowManager.setSize(startWindowSize);

    const std::vector<platform::Display> displays = screens.allDisplays();
    const platform::Display primary = screens.primaryDisplay();
    const platform::Display& display = displayUnderPointer(displays, primary, screens.cursorScreenPoint());
    windowManager.setPosition(centredWindowPosition(display, windowManager.size()));
    windowManager.setMinimumSize(minimumWindowSize, display.scaleFactor);
    windowManager.setTitle(QString::fromUtf16(startWindowTitle));

    // Requested, not awaited; the frame is already gone (hidden title bar
    // above), so the frameless request below cannot make the window flash.
    windowManager.show();
    windowManager.focus();
    windowManager.setAsFrameless();
}

} // namespace bw
