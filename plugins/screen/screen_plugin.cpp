/*
 * Answers queries about the connected displays and the pointer. Nothing is cached between calls:
 * screens and pointer are read from Qt at the time of the question, so an answer describes that
 * moment only.
 */
#include "plugins/screen/screen_plugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantList>

#include "engine/plugin_registrar.h"

using namespace Qt::StringLiterals;
using bw::engine::MethodCall;
using bw::engine::MethodResult;

namespace bw::plugins {

namespace {

// Reads through the pointer without a check, so it must not be null; the primary display is tested
// before it comes here.
QVariantMap displayMap(const QScreen* screen)
{
    // Both rectangles are in device-independent pixels. A 3840x2160 panel at scale 2 with a
    // 40-unit bar on top gives size 1920x1080, visiblePosition (0, 40) and visibleSize 1920x1040.
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    return {
        {u"id"_s, screen->name()},
        {u"name"_s, screen->name()},
        {u"size"_s, QVariantMap{{u"width"_s, full.width()}, {u"height"_s, full.height()}}},
        {u"visiblePosition"_s, QVariantMap{{u"x"_s, work.x()}, {u"y"_s, work.y()}}},
        {u"visibleSize"_s, QVariantMap{{u"width"_s, work.width()}, {u"height"_s, work.height()}}},
        {u"scaleFactor"_s, screen->devicePixelRatio()},
    };
}

} // namespace

void registerScreenPlugin(engine::PluginRegistrar* registrar)
{
    registrar->setMethodHandler(u"screen"_s, [](const MethodCall& call) {
        if (call.method == u"getPrimaryDisplay"_s) {
            const QScreen* primary = QGuiApplication::primaryScreen();
            return primary != nullptr ? MethodResult::success(displayMap(primary))
                                      : MethodResult::error(u"no_display"_s, u"no display is connected"_s);
        }
        if (call.method == u"getAllDisplays"_s) {
            // Without a display this answers an empty list, where getPrimaryDisplay answers an
            // error.
            QVariantList displays;
            for (const QScreen* screen : QGuiApplication::screens())
                displays << displayMap(screen);
            return MethodResult::success(displays);
        }
        if (call.method == u"getCursorScreenPoint"_s) {
            const QPoint p = QCursor::pos();
            return MethodResult::success(QVariantMap{{u"x"_s, p.x()}, {u"y"_s, p.y()}});
        }
        return MethodResult::notImplemented();
    });
}

} // namespace bw::plugins
