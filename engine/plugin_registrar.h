#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "engine/engine_export.h"
#include "engine/method_channel.h"

namespace bw::engine {

class Engine;

// What a plug-in gets at registration: its channels and the engine's view
// (through which it reaches the top-level window once the host embedded it).
class BW_ENGINE_EXPORT PluginRegistrar
{
public:
    PluginRegistrar(Engine& engine, QString pluginName);
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    [[nodiscard]] const QString& pluginName() const { return m_pluginName; }
    void setMethodHandler(const QString& channel, MethodHandler handler);
    [[nodiscard]] MethodChannelHub& messenger() const;
    // The engine's view, or null before the view controller exists.
    [[nodiscard]] QWidget* view() const;
    // The window the view is embedded in, or null before the host embeds it.
    [[nodiscard]] QWidget* topLevelWindow() const;

private:
    Engine& m_engine;
    QString m_pluginName;
};

} // namespace bw::engine
