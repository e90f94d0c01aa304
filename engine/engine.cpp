#include "engine/engine.h"

#include <cstdio>
#include <exception>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QTimer>

#include "engine/engine_view.h"
#include "engine/plugin_registrar.h"

namespace bw::engine {

namespace {

QPointer<Engine> s_running; // UI thread only

} // namespace

std::unique_ptr<Engine> Engine::create(const EngineProject& project)
{
    const QString libraryPath = QString::fromStdU16String(project.aotLibraryPath);
    if (!QFileInfo(libraryPath).isFile()) {
        std::fprintf(stderr, "engine: application library not found: %s\n", qPrintable(libraryPath));
        return nullptr;
    }
    auto library = std::make_unique<QLibrary>(libraryPath);
    // The application keeps process-wide objects until exit; its code must
    // stay mapped, so the library is never unloaded.
    QLibrary::LoadHints hints = QLibrary::PreventUnloadHint;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Its libraries (SQLite above all) look their own symbols up in their own
    // dependencies first instead of across every library of the process. The
    // sanitizers' runtimes refuse this binding.
    hints |= QLibrary::DeepBindHint;
#endif
    library->setLoadHints(hints);
    if (!library->load()) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(library->errorString()));
        return nullptr;
    }
    const QByteArray entryName = project.entryPoint.empty() ? QByteArray(BW_APP_ENTRY_POINT)
                                                            : QByteArray::fromStdString(project.entryPoint);
    auto entry = reinterpret_cast<BwAppEntryPoint>(library->resolve(entryName.constData()));
    if (entry == nullptr) {
        std::fprintf(stderr, "engine: entry point %s missing in %s\n", entryName.constData(), qPrintable(libraryPath));
        return nullptr;
    }
    return std::unique_ptr<Engine>(new Engine(std::move(library), entry, project.entryPointArguments));
}

Engine::Engine(std::unique_ptr<QLibrary> library, BwAppEntryPoint entryPoint, std::vector<std::string> arguments)
    : m_library(std::move(library))
    , m_entryPoint(entryPoint)
    , m_utf8Arguments(std::move(arguments))
{
    for (const std::string& a : m_utf8Arguments)
        m_arguments << QString::fromStdString(a);
}

Engine::~Engine()
{
    if (s_running == this)
        s_running = nullptr;
}

PluginRegistrar* Engine::registrar(const QString& pluginName)
{
    auto& slot = m_registrars[pluginName];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(*this, pluginName);
    return slot.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    if (callback)
        m_nextFrameCallbacks.push_back(std::move(callback));
}

void Engine::whenFrameShown(std::function<void()> callback)
{
    if (!callback)
        return;
    if (m_frameShown)
        callback();
    else
        m_frameShownCallbacks.push_back(std::move(callback));
}

void Engine::frameShown()
{
    if (m_frameShown)
        return;
    m_frameShown = true;
    auto callbacks = std::exchange(m_frameShownCallbacks, {});
    for (auto& callback : callbacks)
        callback();
}

void Engine::reloadSystemFonts()
{
    // Qt watches the font configuration itself; a repaint picks up the change.
    scheduleFrame();
}

QWidget* Engine::view() const
{
    return m_view.data();
}

Engine* Engine::running()
{
    return s_running.data();
}

void Engine::attachView(EngineView* view)
{
    m_view = view;
}

void Engine::start()
{
    if (m_started)
        return;
    m_started = true;
    // Queued, so that the host registers the plug-ins and embeds the view
    // before the application's first channel call.
    QMetaObject::invokeMethod(this, &Engine::runEntryPoint, Qt::QueuedConnection);
}

void Engine::runEntryPoint()
{
    s_running = this;
    std::vector<const char*> argv;
    argv.reserve(m_utf8Arguments.size());
    for (const std::string& a : m_utf8Arguments)
        argv.push_back(a.c_str());
    try {
        m_entryPoint(static_cast<int>(argv.size()), argv.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine: the application's entry point failed: %s\n", e.what());
    }
}

void Engine::mountRoot(QWidget* root)
{
    if (!m_view || root == nullptr)
        return;
    m_view->mount(root);
    m_rootMounted = true;
    if (!m_frameShown)
        QTimer::singleShot(shownFallbackMs, this, &Engine::frameShown);
    scheduleFrame();
}

void Engine::scheduleFrame()
{
    if (m_framePending)
        return;
    m_framePending = true;
    QMetaObject::invokeMethod(this, &Engine::drawFrame, Qt::QueuedConnection);
}

void Engine::drawFrame()
{
    m_framePending = false;
    // Nothing to draw until the application mounted its root; mounting asks again.
    if (!m_view || !m_rootMounted)
        return;
    if (m_view->isVisible()) {
        m_view->update(); // the paint reports the frame
        return;
    }
    // The window is still hidden: draw the frame off screen, so the host can
    // show a window whose content is complete.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = m_view->layout())
        layout->activate();
    const qreal ratio = m_view->devicePixelRatioF();
    QImage frame(m_view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    m_view->render(&frame);
    frameDrawn();
}

void Engine::frameDrawn()
{
    auto callbacks = std::exchange(m_nextFrameCallbacks, {});
    for (auto& callback : callbacks)
        callback();
}

} // namespace bw::engine
