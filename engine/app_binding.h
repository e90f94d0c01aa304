#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "engine/engine_export.h"
#include "engine/method_channel.h"

class QWidget;

namespace bw::engine {

// The application's side of the engine: what the application library may
// use, and all it ever sees of the process around it (no host, no window).
class BW_ENGINE_EXPORT AppBinding
{
public:
    // True inside an application started by the engine. Channel calls need it.
    static bool ensureInitialized();
    // Mounts the application's root view into the engine's view (taking it
    // over) and schedules the first frame.
    static void runApp(QWidget* root);
    // Calls a method on a plug-in's channel; notImplemented when no engine
    // runs or no plug-in answers the channel.
    [[nodiscard]] static MethodResult invokeMethod(const QString& channel, const QString& method,
                                                   const QVariant& arguments = {});
    [[nodiscard]] static QStringList entryPointArguments();
    // Runs fn once the application's first frame is on the screen; right away
    // when no engine runs.
    static void whenFirstFrameShown(std::function<void()> fn);
};

} // namespace bw::engine
