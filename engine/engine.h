#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "engine/app_entry.h"
#include "engine/engine_export.h"
#include "engine/engine_project.h"
#include "engine/method_channel.h"

class QWidget;

namespace bw::engine {

class EngineView;
class PluginRegistrar;

// One running application: its library, its channels, its registrars and its
// frame callbacks. Made by create(); owned by the view controller.
class BW_ENGINE_EXPORT Engine final : public QObject
{
    Q_OBJECT
public:
    // Loads the application library of the project and resolves its entry
    // point; null when either is missing. The entry point runs later, on the
    // UI thread's event loop, once the view controller started the engine.
    [[nodiscard]] static std::unique_ptr<Engine> create(const EngineProject& project);
    ~Engine() override;

    // The registrar under the plug-in's name, made on first request.
    [[nodiscard]] PluginRegistrar* registrar(const QString& pluginName);
    [[nodiscard]] MethodChannelHub& messenger() { return m_messenger; }

    // Called once, after the next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    // Called once the first frame is on the screen (a frame drawn off screen
    // before the window shows does not count), or, for a window that is never
    // exposed, shownFallbackMs after the root was mounted. Now if already so.
    void whenFrameShown(std::function<void()> callback);
    static constexpr int shownFallbackMs = 1000;
    void scheduleFrame();
    void reloadSystemFonts();

    [[nodiscard]] QWidget* view() const;
    [[nodiscard]] const QStringList& entryPointArguments() const { return m_arguments; }
    [[nodiscard]] bool hasMountedRoot() const { return m_rootMounted; }

    // The engine whose application is running in this process (the application
    // side reaches the engine only through AppBinding, which uses this).
    [[nodiscard]] static Engine* running();

private:
    friend class ViewController;
    friend class EngineView;
    friend class AppBinding;

    Engine(std::unique_ptr<QLibrary> library, BwAppEntryPoint entryPoint, std::vector<std::string> arguments);

    void attachView(EngineView* view);
    void start();
    void runEntryPoint();
    void mountRoot(QWidget* root);
    void drawFrame();
    void frameDrawn();
    void frameShown();

    std::unique_ptr<QLibrary> m_library;
    BwAppEntryPoint m_entryPoint = nullptr;
    std::vector<std::string> m_utf8Arguments;
    QStringList m_arguments;
    MethodChannelHub m_messenger;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::vector<std::function<void()>> m_nextFrameCallbacks;
    std::vector<std::function<void()>> m_frameShownCallbacks;
    bool m_frameShown = false;
    QPointer<EngineView> m_view;
    bool m_started = false;
    bool m_framePending = false;
    bool m_rootMounted = false;
};

} // namespace bw::engine
