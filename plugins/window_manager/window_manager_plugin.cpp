/*
 * Runs named operations on the top-level window that holds the engine's view. A call is looked up
 * by method name in one shared table, then the current window is fetched, and the entry runs with
 * that window and the call's arguments. Queries answer the value read from the widget; most
 * changes answer true once Qt has been asked. The table holds no window, so nothing in it goes
 * stale when the view moves to another one.
 */
#include "plugins/window_manager/window_manager_plugin.h"

#include <functional>
#include <unordered_map>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "engine/plugin_registrar.h"
#include "plugins/plugin_arguments.h"

using namespace Qt::StringLiterals;
using bw::engine::MethodCall;
using bw::engine::MethodResult;

namespace bw::plugins {

namespace {

QVariantMap sizeMap(const QSize& s)
{
    return {{u"width"_s, s.width()}, {u"height"_s, s.height()}};
}

// Changing window flags hides a shown window in Qt; show it again so the
// request does not look like a close to the user.
void setFrameless(QWidget* window, bool frameless)
{
    // Returning early spares a window that already has the wanted frame the hide and show below.
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint) == frameless)
        return;
    // Must be read before the flag changes, since the change itself hides the window. One that was
    // hidden stays hidden.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::FramelessWindowHint, frameless);
    if (wasVisible)
        window->show();
}

// Clears one state bit and keeps the others: a window both maximized and minimized that leaves
// Minimized is maximized again.
void leaveState(QWidget* window, Qt::WindowState state)
{
    window->setWindowState(window->windowState() & ~state);
}

using Operation = std::function<MethodResult(QWidget* window, const QVariantMap& args)>;

// The common answer of operations with no value to return. It says the request was passed on; the
// window system may carry it out later.
MethodResult done()
{
    return MethodResult::success(true);
}

// Built on the first call and constant afterwards. Names match exactly, case included.
const std::unordered_map<QString, Operation>& operations()
{
    static const std::unordered_map<QString, Operation> table = {
        {u"ensureInitialized"_s, [](QWidget*, const QVariantMap&) { return done(); }},
        {u"waitUntilReadyToShow"_s, [](QWidget*, const QVariantMap&) { return done(); }},
        {u"setTitleBarStyle"_s,
         [](QWidget* w, const QVariantMap& a) {
             // Qt has no caption-less framed window on every platform: a
             // hidden title bar is a frameless window whose shell draws its own.
             setFrameless(w, textArgument(a, u"titleBarStyle"_s) == u"hidden"_s);
             // Any style other than "hidden", a missing one included, brings the frame back.
             return done();
         }},
        {u"isFullScreen"_s, [](QWidget* w, const QVariantMap&) { return MethodResult::success(w->isFullScreen()); }},
        {u"setFullScreen"_s,
         [](QWidget* w, const QVariantMap& a) {
             // A missing flag reads as false and so leaves full screen. Entering adds the bit to
             // the present state, so a maximized window is maximized again on leaving.
             if (flagArgument(a, u"isFullScreen"_s))
                 w->setWindowState(w->windowState() | Qt::WindowFullScreen);
             else
                 leaveState(w, Qt::WindowFullScreen);
             return done();
         }},
        {u"isMaximized"_s, [](QWidget* w, const QVariantMap&) { return MethodResult::success(w->isMaximized()); }},
        {u"maximize"_s,
         [](QWidget* w, const QVariantMap&) {
             // Minimized is dropped in the same step; otherwise a minimized window would only be
             // marked as maximized and stay out of sight.
             w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
             return done();
         }},
        {u"unmaximize"_s,
         [](QWidget* w, const QVariantMap&) {
             leaveState(w, Qt::WindowMaximized);
             return done();
         }},
        {u"isMinimized"_s, [](QWidget* w, const QVariantMap&) { return MethodResult::success(w->isMinimized()); }},
        {u"minimize"_s,
         [](QWidget* w, const QVariantMap&) {
             // Other bits are kept, so "restore" can bring a maximized window back as maximized.
             w->setWindowState(w->windowState() | Qt::WindowMinimized);
             return done();
         }},
        {u"restore"_s,
         [](QWidget* w, const QVariantMap&) {
             // Undoes minimizing only; leaving the maximized state is the work of "unmaximize".
             leaveState(w, Qt::WindowMinimized);
             return done();
         }},
        {u"isVisible"_s, [](QWidget* w, const QVariantMap&) { return MethodResult::success(w->isVisible()); }},
        {u"isFrameless"_s,
         [](QWidget* w, const QVariantMap&) {
             return MethodResult::success(w->windowFlags().testFlag(Qt::FramelessWindowHint));
         }},
        {u"setSize"_s,
         [](QWidget* w, const QVariantMap& a) {
             // A missing or non-numeric side keeps its present length: an 800x600 window given
             // only width 1024.9 becomes 1024x600, as int() drops the fraction.
             w->resize(int(numberArgument(a, u"width"_s, w->width())),
                       int(numberArgument(a, u"height"_s, w->height())));
             return done();
         }},
        {u"getSize"_s, [](QWidget* w, const QVariantMap&) { return MethodResult::success(sizeMap(w->size())); }},
        {u"setPosition"_s,
         [](QWidget* w, const QVariantMap& a) {
             // For a window, move(), x() and y() all count from the frame's corner, so a position
             // from "getPosition" can be passed back unchanged. A missing coordinate stays as it
             // is.
             w->move(int(numberArgument(a, u"x"_s, w->x())), int(numberArgument(a, u"y"_s, w->y())));
             return done();
         }},
        {u"getPosition"_s,
         [](QWidget* w, const QVariantMap&) {
             return MethodResult::success(QVariantMap{{u"x"_s, w->x()}, {u"y"_s, w->y()}});
         }},
        {u"setMinimumSize"_s,
         [](QWidget* w, const QVariantMap& a) {
             // Qt sizes are device-independent already, so the caller's
             // device-pixel ratio (needed where the system works in physical
             // pixels) only has to be sane here.
             if (numberArgument(a, u"devicePixelRatio"_s, 1) <= 0)
                 return MethodResult::error(u"bad_arguments"_s, u"devicePixelRatio must be positive"_s);
             // Unlike "setSize", a missing side reads as 0 here, which lifts the minimum in that
             // direction. The ratio is not applied: width 400 at ratio 2 stays 400.
             w->setMinimumSize(int(numberArgument(a, u"width"_s)), int(numberArgument(a, u"height"_s)));
             return done();
         }},
        {u"getMinimumSize"_s,
         [](QWidget* w, const QVariantMap&) { return MethodResult::success(sizeMap(w->minimumSize())); }},
        {u"setTitle"_s,
         [](QWidget* w, const QVariantMap& a) {
             w->setWindowTitle(textArgument(a, u"title"_s));
             return done();
         }},
        {u"getTitle"_s, [](QWidget* w, const QVariantMap&) { return MethodResult::success(w->windowTitle()); }},
        {u"show"_s,
         [](QWidget* w, const QVariantMap&) {
             w->show();
             return done();
         }},
        {u"focus"_s,
         [](QWidget* w, const QVariantMap&) {
             // Both calls are needed: raise() changes the stacking order, while activateWindow()
             // asks for the keyboard focus.
             w->raise();
             w->activateWindow();
             return done();
         }},
        {u"setAsFrameless"_s,
         [](QWidget* w, const QVariantMap&) {
             setFrameless(w, true);
             return done();
         }},
        {u"close"_s,
         [](QWidget* w, const QVariantMap&) {
             // The result of close() is not passed on: a window may ignore its close event and
             // stay open though the answer is true.
             w->close();
             return done();
         }},
        {u"startDragging"_s,
         [](QWidget* w, const QVariantMap&) {
             // The handle is null until the widget has a native window. False also comes back
             // where the platform cannot start a move.
             QWindow* handle = w->windowHandle();
             return MethodResult::success(handle != nullptr && handle->startSystemMove());
         }},
    };
    return table;
}

} // namespace

void registerWindowManagerPlugin(engine::PluginRegistrar* registrar)
{
    // The handler keeps the bare pointer, so the registrar must outlive it.
    registrar->setMethodHandler(u"window_manager"_s, [registrar](const MethodCall& call) {
        const auto& table = operations();
        const auto op = table.find(call.method);
        // Tested before the window, so an unknown method gets the same answer whether or not the
        // view is in a window.
        if (op == table.end())
            return MethodResult::notImplemented();
        // Fetched anew for each known method, as the view may not be in a window at registration.
        // The entries use the pointer unchecked and rely on the test below.
        QWidget* window = registrar->topLevelWindow();
        if (window == nullptr)
            return MethodResult::error(u"no_window"_s, u"the engine's view is not in a window yet"_s);
        return op->second(window, argumentMap(call.arguments));
    });
}

} // namespace bw::plugins
