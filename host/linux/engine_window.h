#pragma once

#include <memory>

#include <QWidget>

#include "host/common/engine_project.h"
#include "host/common/window_geometry.h"

namespace bw::engine {
class ViewController;
}

namespace bw::host {

// The top-level window: owns the engine's view controller, which owns the
// running engine; the window stays hidden until the engine's first frame.
class EngineWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit EngineWindow(EngineProject project, QWidget* parent = nullptr);
    ~EngineWindow() override;

    // Places the window (logical rectangle scaled for the screen under its
    // origin) and starts the engine in it; false when engine or view fail.
    [[nodiscard]] bool open(const QString& title, const WindowRect& logical);
    void setExitOnClose(bool exitOnClose) { m_exitOnClose = exitOnClose; }
    // Ends the event loop (exit code 0) once the shown window painted its first frame.
    void setExitAfterFirstFrame(bool exit) { m_exitAfterFirstFrame = exit; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool createEngineView();
    void firstFrameDrawn();

    EngineProject m_project;
    std::unique_ptr<engine::ViewController> m_controller;
    bool m_exitOnClose = false;
    bool m_exitAfterFirstFrame = false;
};

} // namespace bw::host
