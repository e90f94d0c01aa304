/*
 * Forwards the application's calls to the engine, looked up afresh each time, so no state is kept
 * here. The engine counts as running only from just before it calls the entry point; until then
 * each method takes its fallback.
 */
#include "engine/app_binding.h"

#include <QWidget>

#include "engine/engine.h"

namespace bw::engine {

bool AppBinding::ensureInitialized()
{
    return Engine::running() != nullptr;
}

void AppBinding::runApp(QWidget* root)
{
    if (Engine* engine = Engine::running())
        engine->mountRoot(root);
}

MethodResult AppBinding::invokeMethod(const QString& channel, const QString& method, const QVariant& arguments)
{
    Engine* engine = Engine::running();
    if (engine == nullptr)
        return MethodResult::notImplemented();
    return engine->messenger().invoke(channel, method, arguments);
}

void AppBinding::whenFirstFrameShown(std::function<void()> fn)
{
    // The engine ignores an empty fn itself; the other branch has to test for one.
    if (Engine* engine = Engine::running())
        engine->whenFrameShown(std::move(fn));
    else if (fn)
        fn();
}

QStringList AppBinding::entryPointArguments()
{
    Engine* engine = Engine::running();
    return engine != nullptr ? engine->entryPointArguments() : QStringList{};
}

} // namespace bw::engine
