/*
 * Runs the UI engine inside a top-level window. Once the base class has created the window,
 * OnCreate builds the engine from the stored project, wraps it in a view controller, registers the
 * plug-ins and attaches the view as a child. The window stays hidden until the engine reports its
 * first frame. From then on the engine sees each window message before the base class does, until
 * the controller is released.
 */
#include "host/windows/engine_window.h"

#include <cstdio>
#include <utility>

#include "host/common/host_constants.h"
#include "host/windows/native_plugins.h"

namespace bw::host::win32 {

namespace {

std::wstring toWide(const std::u16string& text)
{
    // Copies unit by unit; wchar_t is 16 bits wide on Windows, so surrogate pairs survive
    // unchanged.
    return {text.begin(), text.end()};
}

// The engine copies what it keeps, so the views into these strings need to
// live only for the creation call.
TovanaEngine* createEngine(const EngineProject& project)
{
    const std::wstring assets = toWide(project.assetsPath);
    const std::wstring icuData = toWide(project.icuDataPath);
    const std::wstring appLibrary = toWide(project.aotLibraryPath);
    std::vector<const char*> arguments;
    arguments.reserve(project.entryPointArguments.size());
    for (const std::string& argument : project.entryPointArguments)
        arguments.push_back(argument.c_str());

    TovanaEngineProject properties{};
    properties.structSize = sizeof(properties);
    properties.assetsPath = assets.c_str();
    properties.icuDataPath = icuData.c_str();
    properties.aotLibraryPath = appLibrary.c_str();
    // An empty name is passed as null rather than as an empty string.
    properties.entryPoint = project.entryPoint.empty() ? nullptr : project.entryPoint.c_str();
    properties.entryPointArgumentCount = static_cast<int>(arguments.size());
    properties.entryPointArguments = arguments.data();
    properties.engineOptionA = project.engineOptionA;
    properties.engineOptionB = project.engineOptionB;
    return TovanaEngineCreate(&properties);
}

// The pointer must be the EngineWindow that OnCreate hands over with the callback.
void showOnFirstFrame(void* window)
{
    static_cast<EngineWindow*>(window)->Show();
}

} // namespace

EngineWindow::EngineWindow(EngineProject project)
    : m_project(std::move(project))
{
}

EngineWindow::~EngineWindow()
{
    // By the time the base destructor calls OnDestroyed, the call no longer reaches this class's
    // override, so the controller is released here, while the native window still exists.
    m_viewController.reset();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // Messages sent while the window is being created arrive before there is a controller. The
    // same holds during a release, since reset clears the pointer before it destroys the
    // controller.
    if (m_viewController) {
        intptr_t result = 0;
        if (TovanaViewControllerHandleTopLevelWindowProc(m_viewController.get(), window, message, wparam, lparam,
                                                         &result)
            != 0)
            return result;
    }
    if (message == WM_FONTCHANGE && m_viewController)
        TovanaEngineReloadSystemFonts(TovanaViewControllerGetEngine(m_viewController.get()));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

bool EngineWindow::OnCreate()
{
    if (!Win32Window::OnCreate())
        return false;

    const RECT frame = ClientArea();
    m_viewController.reset();
    // The controller takes the client area's size in physical pixels, which is why the native
    // window has to exist first.
    if (TovanaEngine* engine = createEngine(m_project))
        m_viewController.reset(TovanaViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, engine));
    if (!m_viewController) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(viewControllerFailedMessage.size()),
                     viewControllerFailedMessage.data());
        std::fflush(stderr);
        return false;
    }
    TovanaEngine* engine = TovanaViewControllerGetEngine(m_viewController.get());
    TovanaView* view = TovanaViewControllerGetView(m_viewController.get());
    if (engine == nullptr || view == nullptr)
        return false;

    RegisterNativePlugins(engine);
    AttachChild(static_cast<HWND>(TovanaViewGetNativeWindow(view)));
    // Set before the redraw is requested, so the frame that makes the window visible cannot come
    // before the callback.
    TovanaEngineSetNextFrameCallback(engine, showOnFirstFrame, this);
    TovanaViewControllerForceRedraw(m_viewController.get());
    return true;
}

void EngineWindow::OnDestroyed()
{
    // Runs twice on a teardown (directly and from WM_DESTROY); reset is idempotent.
    m_viewController.reset();
    Win32Window::OnDestroyed();
}

} // namespace bw::host::win32
