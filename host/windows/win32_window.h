#pragma once

#include <windows.h>

#include <string>

namespace bw::host::win32 {

// The top-level window: registers its class on first use, creates itself
// scaled for the monitor's DPI, keeps the title bar in the system's colour
// mode and keeps an embedded child window filling its client area.
class Win32Window
{
public:
    struct Point
    {
        int x = 0;
        int y = 0;
    };
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden; origin and size are logical pixels (96 DPI)
    // and size is the outer size.
    bool Open(const std::wstring& title, Point origin, Size size);
    void Teardown();
    [[nodiscard]] RECT ClientArea() const;
    void AttachChild(HWND content);
    // True when the window was visible before.
    bool Show();
    void SetExitOnClose(bool exitOnClose);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnCreate();
    virtual void OnDestroyed();

    static void ApplyTheme(HWND window);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static void UnregisterClassWhenUnused();

    bool m_exitOnClose = false;
    HWND m_window = nullptr;
    HWND m_child = nullptr;

    // Touched on the main thread only.
    static inline int s_liveObjects = 0;
    static inline bool s_classRegistered = false;
};

} // namespace bw::host::win32
