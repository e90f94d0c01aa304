/*
 * Wraps one native top-level window and routes its messages to a C++ object. Open passes the
 * object to CreateWindowExW; WindowProc stores it in the window's user data at WM_NCCREATE and
 * sends later messages to the virtual HandleMessage. Derived classes add their content in OnCreate
 * and release it in OnDestroyed, which can run more than once per window. A static object count
 * and a registration flag let all instances share a single window class, which is dropped once no
 * object is left.
 */
#include "host/windows/win32_window.h"

#include <dwmapi.h>

#include "engine/embedding_api.h"
#include "host/common/window_geometry.h"

namespace bw::host::win32 {

namespace {

constexpr wchar_t windowClassName[] = L"BRINDLEWICK_HOST_WINDOW";
constexpr WORD appIconResource = 101;

constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t lightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD immersiveDarkModeAttribute = 20;

// Looked up at run time: the function exists only from Windows 10 1607 on.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (user32 == nullptr)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    const auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr)
        enable(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window()
{
    ++s_liveObjects;
}

Win32Window::~Win32Window()
{
    // The count drops first, so the last object's Teardown unregisters the class.
    --s_liveObjects;
    Teardown();
}

bool Win32Window::Open(const std::wstring& title, Point origin, Size size)
{
    // A second Open on the same object replaces its earlier window.
    Teardown();

    const HINSTANCE module = GetModuleHandleW(nullptr);
    if (!s_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = module;
        windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(appIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = windowClassName;
        // A failed registration shows up as a failed creation below.
        RegisterClassW(&windowClass);
        s_classRegistered = true;
    }

    // The scale must be known before the window exists, so it comes from the monitor nearest to
    // the requested origin.
    const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const double dpi = TovanaGetDpiForMonitor(monitor);
    const WindowRect scaled = scaleForDpi({origin.x, origin.y, size.width, size.height}, dpi);

    // The last argument carries this object to WindowProc. The style lacks WS_VISIBLE, so nothing
    // appears until Show is called.
    const HWND window = CreateWindowExW(0, windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.x, scaled.y,
                                        scaled.width, scaled.height, nullptr, nullptr, module, this);
    if (window == nullptr)
        return false;

    ApplyTheme(window);
    return OnCreate();
}

void Win32Window::Teardown()
{
    // Content is released first, while its parent window still exists. DestroyWindow then sends
    // WM_DESTROY, whose handler calls OnDestroyed again.
    OnDestroyed();
    if (m_window != nullptr) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    // Windows refuses to unregister a class that still has a window, so this has to follow
    // DestroyWindow.
    UnregisterClassWhenUnused();
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

void Win32Window::AttachChild(HWND content)
{
    // Remembered so that WM_SIZE can resize the child and WM_ACTIVATE can give it the keyboard
    // focus.
    m_child = content;
    SetParent(content, m_window);
    const RECT frame = ClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

bool Win32Window::Show()
{
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::SetExitOnClose(bool exitOnClose)
{
    m_exitOnClose = exitOnClose;
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Cleared here because the window may be closed by the user rather than through Teardown,
        // which would otherwise destroy a dead handle later.
        m_window = nullptr;
        OnDestroyed();
        UnregisterClassWhenUnused();
        // Ends the message loop, but only when SetExitOnClose asked for it.
        if (m_exitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows supplies a rectangle already scaled for the new DPI; applying it leads to
        // WM_SIZE, which resizes the child.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // WM_SIZE can arrive during creation, before a child is attached.
        if (m_child != nullptr) {
            const RECT frame = ClientArea();
            MoveWindow(m_child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_child != nullptr)
            SetFocus(m_child);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnCreate()
{
    return true;
}

void Win32Window::OnDestroyed() { }

void Win32Window::ApplyTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, lightThemeValue, RRF_RT_REG_DWORD, nullptr, &lightTheme, &size)
        != ERROR_SUCCESS)
        return; // no setting: the title bar keeps the system default
    // The setting states whether applications use the light theme, so 0 means dark.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* that = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        EnableFullDpiSupportIfAvailable(window);
        // Set before CreateWindowExW returns, so handlers that run during creation can already use
        // the handle.
        that->m_window = window;
    } else if (auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        // Messages that come before WM_NCCREATE find no stored object and get the default handling
        // below.
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::UnregisterClassWhenUnused()
{
    // Clearing the flag makes the next Open register the class again.
    if (s_liveObjects == 0) {
        UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
        s_classRegistered = false;
    }
}

} // namespace bw::host::win32
