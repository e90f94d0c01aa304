#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/embedding_api.h"
#include "host/common/engine_project.h"
#include "host/windows/win32_window.h"

namespace bw::host::win32 {

struct ViewControllerDeleter
{
    void operator()(TovanaViewController* controller) const noexcept { TovanaViewControllerDestroy(controller); }
};
// Releasing the controller stops the engine it owns.
using ViewControllerHandle = std::unique_ptr<TovanaViewController, ViewControllerDeleter>;

// The top-level window that runs the UI engine and embeds its view.
class EngineWindow final : public Win32Window
{
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnCreate() override;
    void OnDestroyed() override;

private:
    EngineProject m_project;
    ViewControllerHandle m_viewController;
};

} // namespace bw::host::win32
