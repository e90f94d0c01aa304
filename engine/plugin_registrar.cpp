/*
 * Each registrar forwards to the engine it holds by reference, so all registrars of one engine
 * share its channel table and the engine must outlive them.
 */
#include "engine/plugin_registrar.h"

#include <utility>

#include "engine/engine.h"

namespace bw::engine {

PluginRegistrar::PluginRegistrar(Engine& engine, QString pluginName)
    : m_engine(engine)
    , m_pluginName(std::move(pluginName))
{
}

void PluginRegistrar::setMethodHandler(const QString& channel, MethodHandler handler)
{
    m_engine.messenger().setHandler(channel, std::move(handler));
}

MethodChannelHub& PluginRegistrar::messenger() const
{
    return m_engine.messenger();
}

QWidget* PluginRegistrar::view() const
{
    return m_engine.view();
}

QWidget* PluginRegistrar::topLevelWindow() const
{
    QWidget* v = view();
    if (v == nullptr)
        return nullptr;
    QWidget* top = v->window();
    // window() returns the widget itself while it has no parent window, so that case counts as not
    // embedded.
    return top == v ? nullptr : top;
}

} // namespace bw::engine
