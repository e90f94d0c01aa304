#include "host/linux/engine_window.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "engine/view_controller.h"
#include "host/common/host_constants.h"
#include "host/linux/native_plugin_registry.h"

namespace bw::host {

EngineWindow::EngineWindow(EngineProject project, QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
{
}

EngineWindow::~EngineWindow()
{
    m_controller.reset();
}

bool EngineWindow::open(const QString& title, const WindowRect& logical)
{
    m_controller.reset();
    // Qt's coordinates are already divided by the device-pixel ratio; what is
    // left of the screen's DPI above 96 is scaled here.
    QScreen* screen = QGuiApplication::screenAt(QPoint(logical.x, logical.y));
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : baseDpi;
    const WindowRect scaled = scaleForDpi(logical, dpi);
    setWindowTitle(title);
    setGeometry(scaled.x, scaled.y, scaled.width, scaled.height);
    return createEngineView();
}

bool EngineWindow::createEngineView()
{
    auto engine = engine::Engine::create(m_project);
    m_controller = engine::ViewController::create(width(), height(), std::move(engine));
    if (!m_controller || m_controller->view() == nullptr) {
        std::fprintf(stderr, "%.*s\n", int(viewControllerFailedMessage.size()), viewControllerFailedMessage.data());
        m_controller.reset();
        return false;
    }
    engine::Engine& running = *m_controller->engine();
    registerNativePlugins(running);

    QWidget* view = m_controller->view();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    view->setFocus();

    running.setNextFrameCallback([this] { firstFrameDrawn(); });
    m_controller->forceRedraw();
    return true;
}

void EngineWindow::firstFrameDrawn()
{
    // The application usually shows the window itself while it sets up, and
    // then the frame just drawn is already on the screen.
    const bool drawnOnScreen = isVisible();
    show();
    if (!m_exitAfterFirstFrame || !m_controller)
        return;
    // Ends here, at the frame: the work a first start leaves running in the
    // background (the guest's sample data, its first service calls) would
    // otherwise be waited for on the way out and counted as start-up time.
    const auto exitNow = [] {
        std::fflush(nullptr);
        std::_Exit(exitCodeSuccess);
    };
    if (drawnOnScreen)
        exitNow();
    m_controller->engine()->setNextFrameCallback(exitNow);
    m_controller->forceRedraw();
}

void EngineWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The close may come from a channel call inside the application's own
    // event handler, so the controller (and the application's widgets) are
    // released after the loop, never from inside it.
    if (m_exitOnClose)
        QCoreApplication::exit(exitCodeSuccess);
}

void EngineWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange && m_controller)
        m_controller->engine()->reloadSystemFonts();
    QWidget::changeEvent(event);
}

} // namespace bw::host
