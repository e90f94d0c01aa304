// The UI engine stand-in for running the host under Wine: its view is a plain
// child window, its "frame" is drawn into memory when a redraw is asked for
// (a real engine renders while the window is still hidden), and it writes down
// what it observes of the host: the project, the registrar requests, the
// window's geometry and visibility, and some of the host's system calls
// (caught in the program's import table: the dark title bar attribute, COM,
// the library search path).
//
// BW_STANDIN (comma-separated) switches behaviour: no-view, no-controller,
// close-after-first-frame, probe-messages; parent-console and debugger make
// the host see a parent console or a debugger.
#include <windows.h>

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/embedding_api.h"
#include "standin_record.h"

// Holds no more than the name it was asked for by. The engine owns it, so the pointer the host
// gets is valid until the engine is destroyed.
struct TovanaPluginRegistrar
{
    std::string name;
};

// Created by TovanaEngineCreate and handed to a view controller, which destroys it. It keeps the
// application library loaded for as long as it lives.
struct TovanaEngine
{
    HMODULE app = nullptr;
    // Called for one frame only: viewProc clears it before the call, and the host must set it
    // again for a later frame.
    TovanaNextFrameCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
    // Held through unique_ptr, so the address given out for a name never changes while the engine
    // lives.
    std::map<std::string, std::unique_ptr<TovanaPluginRegistrar>> registrars;
};

struct TovanaView
{
    HWND window = nullptr;
};

// Owns the engine and, as a plain member, the view. A pointer from TovanaViewControllerGetView
// therefore ends with the controller.
struct TovanaViewController
{
    TovanaEngine* engine = nullptr;
    TovanaView view;
    // False only under the no-view switch; TovanaViewControllerGetView then returns null and no
    // window is made.
    bool hasView = true;
};

namespace {

// Both messages are posted to the view, never sent, so their work runs from the host's message
// loop after the current call has returned.
constexpr UINT drawFrameMessage = WM_APP + 1;
constexpr UINT runProbesMessage = WM_APP + 2;
// A top-level message the stand-in claims, to show the host asks the engine first.
constexpr UINT engineClaimedMessage = WM_APP + 7;
// Appears in the record in decimal: 0x5A is 90, so a host that asks the engine first gives
// "engine-first result=90".
constexpr intptr_t engineClaimedResult = 0x5A;
constexpr wchar_t viewClassName[] = L"BW_STANDIN_VIEW";

std::string utf8(const wchar_t* text)
{
    return standinUtf8(text);
}

// Keeps arbitrary bytes on one record line: the bytes C3 A9 give "c3a9", and no bytes at all give
// "-" so that the field does not vanish. The loop variable is unsigned because a negative char
// would index outside the digits.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
    return out.empty() ? "-" : out;
}

// An unset variable and one too long for the buffer both give an empty text. On success the
// returned length leaves out the terminator, so 1023 characters still fit; from 1024 on it is the
// size needed, and the buffer holds no usable value.
std::string environment(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length == 0 || length >= 1024 ? std::string() : utf8(value);
}

// Commas are put around the list and the name so that only whole names match: "no-view,debugger"
// becomes ",no-view,debugger,", which contains ",no-view," but not ",view,". A space next to a
// comma would count as part of the name. The variable is read anew on each call.
bool hasSwitch(const char* name)
{
    const std::string switches = "," + environment(L"BW_STANDIN") + ",";
    return switches.find(std::string(",") + name + ",") != std::string::npos;
}

void record(const std::string& line)
{
    TovanaStandinRecord(line.c_str());
}

// Writes left, top, width and height, not the four edges: a rectangle from 100,120 to 1700,1020
// gives "100 120 1600 900".
std::string rectText(const RECT& rect)
{
    return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right - rect.left)
        + " " + std::to_string(rect.bottom - rect.top);
}

HWND topLevelOf(HWND view)
{
    return GetAncestor(view, GA_ROOT);
}

std::string visibility(HWND window)
{
    return IsWindowVisible(window) != 0 ? "1" : "0";
}

// --- the host's system calls, seen through its import table ---

using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using CoInitializeExFunction = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoUninitializeFunction = void(WINAPI*)();
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryWFunction = BOOL(WINAPI*)(LPCWSTR);
using RegisterClassWFunction = ATOM(WINAPI*)(const WNDCLASSW*);
using UnregisterClassWFunction = BOOL(WINAPI*)(LPCWSTR, HINSTANCE);
using AttachConsoleFunction = BOOL(WINAPI*)(DWORD);
using IsDebuggerPresentFunction = BOOL(WINAPI*)();
using AllocConsoleFunction = BOOL(WINAPI*)();

// The real functions, filled in by hookProgramImports. Each pointer is set before its import slot
// is redirected, so a replacement never runs while its original is still null.
DwmSetWindowAttributeFunction originalDwmSetWindowAttribute = nullptr;
CoInitializeExFunction originalCoInitializeEx = nullptr;
CoUninitializeFunction originalCoUninitialize = nullptr;
SetDefaultDllDirectoriesFunction originalSetDefaultDllDirectories = nullptr;
SetDllDirectoryWFunction originalSetDllDirectoryW = nullptr;
RegisterClassWFunction originalRegisterClassW = nullptr;
UnregisterClassWFunction originalUnregisterClassW = nullptr;
AttachConsoleFunction originalAttachConsole = nullptr;
IsDebuggerPresentFunction originalIsDebuggerPresent = nullptr;
AllocConsoleFunction originalAllocConsole = nullptr;

// The value is read only when the size says it is a BOOL; other attributes are recorded by number
// alone. The result is written as a signed decimal, so a success reads "hr=0" and a failure is
// negative, for example -2147024809 for E_INVALIDARG.
HRESULT WINAPI recordDwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    std::string line = "dwm-attribute " + std::to_string(attribute);
    if (size == sizeof(BOOL) && value != nullptr)
        line += " " + std::to_string(*static_cast<const BOOL*>(value));
    const HRESULT result = originalDwmSetWindowAttribute(window, attribute, value, size);
    record(line + " hr=" + std::to_string(static_cast<long>(result)));
    return result;
}

// Recorded before the call, so the line shows that COM was asked for and with which flags, not
// whether it succeeded. COINIT_APARTMENTTHREADED with COINIT_DISABLE_OLE1DDE, 2 and 4, is written
// as 6.
HRESULT WINAPI recordCoInitializeEx(LPVOID reserved, DWORD flags)
{
    record("co-initialize " + std::to_string(flags));
    return originalCoInitializeEx(reserved, flags);
}

void WINAPI recordCoUninitialize()
{
    record("co-uninitialize");
    originalCoUninitialize();
}

BOOL WINAPI recordSetDefaultDllDirectories(DWORD flags)
{
    const BOOL result = originalSetDefaultDllDirectories(flags);
    record("default-dll-directories " + std::to_string(flags) + " ok=" + std::to_string(result));
    return result;
}

BOOL WINAPI recordSetDllDirectoryW(LPCWSTR path)
{
    const BOOL result = originalSetDllDirectoryW(path);
    // The quotes keep an empty path visible in the line.
    record("dll-directory \"" + utf8(path) + "\" ok=" + std::to_string(result));
    return result;
}

// Gives "#49153" for the atom 0xC001. Such a value is a number in the place of a pointer, and
// reading it as text would fault.
std::string classText(LPCWSTR name)
{
    // A class may be named by its atom.
    if (reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF)
        return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return utf8(name);
}

ATOM WINAPI recordRegisterClassW(const WNDCLASSW* windowClass)
{
    // Registered first, since the line also tells whether it succeeded. Only the program's own
    // calls come here; the view class registered by this library leaves no line.
    const ATOM atom = originalRegisterClassW(windowClass);
    record("register-class " + classText(windowClass->lpszClassName)
           + " icon=" + (windowClass->hIcon != nullptr ? "1" : "0") + " ok=" + (atom != 0 ? "1" : "0"));
    return atom;
}

BOOL WINAPI recordUnregisterClassW(LPCWSTR name, HINSTANCE instance)
{
    const BOOL result = originalUnregisterClassW(name, instance);
    record("unregister-class " + classText(name) + " ok=" + std::to_string(result));
    return result;
}

// Under the parent-console switch the real function is not called at all and success is reported.
// The process number is printed signed, so ATTACH_PARENT_PROCESS reads as -1.
BOOL WINAPI recordAttachConsole(DWORD process)
{
    const BOOL result = hasSwitch("parent-console") ? TRUE : originalAttachConsole(process);
    record("attach-console " + std::to_string(static_cast<long>(process)) + " ok=" + std::to_string(result));
    return result;
}

// The debugger switch answers for the system, so the host takes its debugger path with none
// attached.
BOOL WINAPI recordIsDebuggerPresent()
{
    const BOOL result = hasSwitch("debugger") ? TRUE : originalIsDebuggerPresent();
    record("debugger-present " + std::to_string(result));
    return result;
}

BOOL WINAPI recordAllocConsole()
{
    const BOOL result = originalAllocConsole();
    record("alloc-console ok=" + std::to_string(result != 0 ? 1 : 0));
    return result;
}

// One import to redirect: where it comes from, what replaces it, and the address of the pointer
// that receives the real function.
struct Hook
{
    const char* library;
    const char* function;
    void* replacement;
    void** original;
};

// Lets functions of different signatures share the one pointer type of the table; the matching
// type comes back through the original pointers.
template <typename Function>
void* asPointer(Function function)
{
    return reinterpret_cast<void*>(function);
}

// Walks the import table of the running program and, for each function in the list, stores the
// real address and points the import slot at the recorder. Calls through those slots are seen from
// then on. Addresses the program gets through GetProcAddress, and calls made by other modules, are
// not.
void hookProgramImports()
{
    const Hook hooks[] = {
        {"dwmapi.dll", "DwmSetWindowAttribute", asPointer(recordDwmSetWindowAttribute),
         reinterpret_cast<void**>(&originalDwmSetWindowAttribute)},
        {"ole32.dll", "CoInitializeEx", asPointer(recordCoInitializeEx),
         reinterpret_cast<void**>(&originalCoInitializeEx)},
        {"ole32.dll", "CoUninitialize", asPointer(recordCoUninitialize),
         reinterpret_cast<void**>(&originalCoUninitialize)},
        {"kernel32.dll", "SetDefaultDllDirectories", asPointer(recordSetDefaultDllDirectories),
         reinterpret_cast<void**>(&originalSetDefaultDllDirectories)},
        {"kernel32.dll", "SetDllDirectoryW", asPointer(recordSetDllDirectoryW),
         reinterpret_cast<void**>(&originalSetDllDirectoryW)},
        {"user32.dll", "RegisterClassW", asPointer(recordRegisterClassW),
         reinterpret_cast<void**>(&originalRegisterClassW)},
        {"user32.dll", "UnregisterClassW", asPointer(recordUnregisterClassW),
         reinterpret_cast<void**>(&originalUnregisterClassW)},
        {"kernel32.dll", "AttachConsole", asPointer(recordAttachConsole),
         reinterpret_cast<void**>(&originalAttachConsole)},
        {"kernel32.dll", "IsDebuggerPresent", asPointer(recordIsDebuggerPresent),
         reinterpret_cast<void**>(&originalIsDebuggerPresent)},
        {"kernel32.dll", "AllocConsole", asPointer(recordAllocConsole),
         reinterpret_cast<void**>(&originalAllocConsole)},
    };

    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // Offsets in the headers and in the import table count from the load address, which is why
    // base is added throughout.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    // The descriptors, one per imported library, end with one whose name is zero.
    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const char* library = reinterpret_cast<const char*>(base + descriptor->Name);
        // Two parallel lists: this one keeps the names, while the loader overwrites the other with
        // addresses. They must advance together, or a name would be matched to another function's
        // slot.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by number has no name to compare, and its field is not an offset that
            // could be followed.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Hook& hook : hooks) {
                // Library names are compared without regard to case, as import tables spell them
                // differently; function names must match exactly.
                if (lstrcmpiA(library, hook.library) != 0
                    || std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.function) != 0)
                    continue;
                // The original comes from the library itself, whether or not the
                // loader has filled this slot yet.
                *hook.original = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(hook.library), hook.function));
                // Without the real function the recorder would call null, so the slot is left as
                // it was.
                if (*hook.original == nullptr)
                    continue;
                DWORD protection = 0;
                // The page with the slots may be read-only. It is opened for this one write and
                // then given back the protection it had.
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            }
        }
    }
}

// --- the view ---

void drawFrame(HWND view)
{
    // Rendered off screen, as an engine does whether or not the window shows.
    RECT frame{};
    GetClientRect(view, &frame);
    HDC screen = GetDC(view);
    HDC memory = CreateCompatibleDC(screen);
    // Made from the window's context, not the memory one: a new memory context holds a one-bit
    // bitmap, and a bitmap compatible with it would be monochrome.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, frame.right, frame.bottom);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(20, 24, 48));
    FillRect(memory, &frame, brush);
    DeleteObject(brush);
    // The bitmap must be out of the context before it is deleted; GDI does not delete one that is
    // still selected.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(view, screen);
}

// Sends the top-level window one event after another and records how the host reacts. SendMessageW
// returns only after the window has handled the message, so each line shows the state after its
// own event. The last step asks the window to close, which ends the run.
void runProbes(HWND view)
{
    const HWND top = topLevelOf(view);

    record("engine-first result="
           + std::to_string(static_cast<long long>(SendMessageW(top, engineClaimedMessage, 0, 0))));

    // Nothing is recorded here; a host that passes the change on shows up through the line of
    // TovanaEngineReloadSystemFonts.
    SendMessageW(top, WM_FONTCHANGE, 0, 0);

    // 1000 by 600 is the outer size, so the client area comes out smaller by the frame. The view
    // should be compared with the client rectangle, not with these numbers.
    SetWindowPos(top, nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    RECT child{};
    GetClientRect(top, &client);
    GetWindowRect(view, &child);
    // Turns the view's screen rectangle into the window's client coordinates; both corners are
    // converted as two points. A view that fills the window then reads the same as the client
    // rectangle.
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&child), 2);
    record("resized client=" + rectText(client) + " child=" + rectText(child));

    // A move to 120 dpi, 125 percent of 96, with the rectangle the system would propose. A host
    // that takes it over gives "top=100 120 1600 900".
    RECT suggested{100, 120, 100 + 1600, 120 + 900};
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT after{};
    GetWindowRect(top, &after);
    record("dpi-changed top=" + rectText(after));

    // Takes the focus away first, so finding it on the view afterwards must come from the host's
    // handling of the activation.
    SetFocus(nullptr);
    SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
    record(std::string("activated focus=") + (GetFocus() == view ? "view" : "other"));

    // The colour mode switched while running: the title bar must follow.
    const DWORD dark = 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                    L"AppsUseLightTheme", REG_DWORD, &dark, sizeof(dark));
    // Written before the message, so title bar lines that follow it belong to the switch and not
    // to the start.
    record("theme-switched");
    SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);

    // Posted, so this function finishes before the host begins to take the window down.
    PostMessageW(top, WM_CLOSE, 0, 0);
}

// The window's user data leads back to the controller. It is null while the window is being
// created and again during its destruction, so code that uses the controller must check it first.
LRESULT CALLBACK viewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* controller = reinterpret_cast<TovanaViewController*>(GetWindowLongPtrW(view, GWLP_USERDATA));
    switch (message) {
    case drawFrameMessage: {
        // No controller means no engine to report a frame to.
        if (controller == nullptr)
            return 0;
        drawFrame(view);
        const HWND top = topLevelOf(view);
        RECT outer{};
        GetWindowRect(top, &outer);
        // Taken before the callback runs, so it tells whether the window was still hidden when the
        // first frame was ready.
        record("frame top-visible=" + visibility(top) + " top=" + rectText(outer));
        wchar_t title[64] = {};
        GetWindowTextW(top, title, 64);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(top, GWL_STYLE));
        // WS_OVERLAPPEDWINDOW is several bits, so all of them are compared; a plain nonzero test
        // would accept a window with only a caption. "child=1" means the host has made its window
        // the view's direct parent.
        record("top title=" + utf8(title)
               + " overlapped=" + ((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? "1" : "0")
               + " class-icon=" + (GetClassLongPtrW(top, GCLP_HICON) != 0 ? "1" : "0")
               + " child=" + (GetParent(view) == top ? "1" : "0"));
        TovanaEngine* engine = controller->engine;
        if (engine->nextFrame != nullptr) {
            const TovanaNextFrameCallback callback = engine->nextFrame;
            // Cleared before the call, so a callback that asks for another frame does not have its
            // request wiped out afterwards.
            engine->nextFrame = nullptr;
            callback(engine->nextFrameData);
            // Together with the frame line above it shows whether the callback made the window
            // visible.
            record("after-first-frame top-visible=" + visibility(top));
        }
        // With both switches set the probes win; they end with a close of their own.
        if (hasSwitch("probe-messages"))
            PostMessageW(view, runProbesMessage, 0, 0);
        else if (hasSwitch("close-after-first-frame"))
            PostMessageW(top, WM_CLOSE, 0, 0);
        return 0;
    }
    case runProbesMessage:
        runProbes(view);
        return 0;
    case WM_PAINT: {
        // BeginPaint also marks the area as painted; without it the system would keep sending
        // WM_PAINT.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(view, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(20, 24, 48));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(view, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(view, message, wparam, lparam);
    }
}

// Finds the library that contains viewProc, since a null name would give the program instead. The
// reference count is left alone, so nothing has to be released.
HMODULE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&viewProc), &module);
    return module;
}

} // namespace

extern "C" {

// Appends one line to the file named by BW_STANDIN_RECORD, or does nothing when that is unset or
// the file cannot be opened. The file is opened and closed for each line, so lines from the engine
// and from the application library stand in call order and remain if the process ends abruptly. It
// is exported because the application library writes through it too.
BW_STANDIN_EXPORT void TovanaStandinRecord(const char* line)
{
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"BW_STANDIN_RECORD", path, MAX_PATH) == 0)
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Text and line end go out in one write, so another writer cannot get between them.
    const std::string text = std::string(line) + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The text belongs to the registrar and is valid only as long as the engine.
BW_STANDIN_EXPORT const char* TovanaStandinRegistrarName(const TovanaPluginRegistrar* registrar)
{
    return registrar->name.c_str();
}

// Records the project, loads the application library, runs its entry function and only then
// creates the engine. Returns null when the library or its entry is missing; the project lines are
// already in the record by then.
BW_EMBEDDING_EXPORT TovanaEngine* TovanaEngineCreate(const TovanaEngineProject* project)
{
    record("engine-create assets=" + utf8(project->assetsPath) + " icu=" + utf8(project->icuDataPath)
           + " app=" + utf8(project->aotLibraryPath));
    record(std::string("entry-point ") + (project->entryPoint == nullptr ? "(default)" : project->entryPoint)
           + " options=" + std::to_string(project->engineOptionA) + "," + std::to_string(project->engineOptionB));
    record("argc " + std::to_string(project->entryPointArgumentCount));
    // Arguments are written in hex, so spaces, line ends and unusual bytes can be compared
    // exactly: "--x" gives "arg 0 2d2d78".
    for (int i = 0; i < project->entryPointArgumentCount; ++i)
        record("arg " + std::to_string(i) + " " + hex(project->entryPointArguments[i]));

    // No application library, no engine: as the real engine.
    HMODULE app = LoadLibraryW(project->aotLibraryPath);
    if (app == nullptr) {
        record("app-missing");
        return nullptr;
    }
    using AppMain = void (*)();
    const auto main = reinterpret_cast<AppMain>(reinterpret_cast<void*>(GetProcAddress(app, "StandinAppMain")));
    if (main == nullptr) {
        record("app-entry-missing");
        // No engine will own the library, so its reference is given back here.
        FreeLibrary(app);
        return nullptr;
    }
    // Runs on the caller's thread and returns before the engine exists, so the application's lines
    // come before any controller line.
    main();
    auto* engine = new TovanaEngine;
    engine->app = app;
    return engine;
}

// Accepts null. Otherwise it unloads the application library and frees the registrars, so their
// pointers and names end here. An engine owned by a controller is destroyed through that
// controller, not by a second call.
BW_EMBEDDING_EXPORT void TovanaEngineDestroy(TovanaEngine* engine)
{
    if (engine == nullptr)
        return;
    record("engine-destroyed");
    FreeLibrary(engine->app);
    delete engine;
}

// Takes over the engine, also when it fails: under no-controller the engine is destroyed before
// null is returned, so the caller must not use or destroy it after the call.
BW_EMBEDDING_EXPORT TovanaViewController* TovanaViewControllerCreate(int width, int height, TovanaEngine* engine)
{
    if (engine == nullptr)
        return nullptr;
    record("controller-create " + std::to_string(width) + " " + std::to_string(height));
    if (hasSwitch("no-controller")) {
        TovanaEngineDestroy(engine);
        return nullptr;
    }
    auto* controller = new TovanaViewController;
    controller->engine = engine;
    if (hasSwitch("no-view")) {
        controller->hasView = false;
        return controller;
    }

    // The window class lasts beyond one controller, and registering the same name again would
    // fail, so it is done once.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProc;
        // The class belongs to this library; CreateWindowExW below must pass the same module to
        // find it.
        viewClass.hInstance = thisModule();
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = viewClassName;
        RegisterClassW(&viewClass);
        registered = true;
    }
    // Parked under the message-only window until the host takes it in.
    controller->view.window = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                              HWND_MESSAGE, nullptr, thisModule(), nullptr);
    // Set only after creation, so the messages sent during it find no controller and get default
    // handling.
    SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
    return controller;
}

// Undoes the creation in order: the link from the window, the window, the engine, then the
// controller. DestroyWindow calls viewProc before it returns, and the cleared link keeps those
// calls away from a controller that is going.
BW_EMBEDDING_EXPORT void TovanaViewControllerDestroy(TovanaViewController* controller)
{
    if (controller == nullptr)
        return;
    record("controller-destroyed");
    if (controller->view.window != nullptr) {
        SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, 0);
        DestroyWindow(controller->view.window);
    }
    TovanaEngineDestroy(controller->engine);
    delete controller;
}

BW_EMBEDDING_EXPORT TovanaEngine* TovanaViewControllerGetEngine(TovanaViewController* controller)
{
    return controller->engine;
}

// The view is part of the controller, so the caller must not free it.
BW_EMBEDDING_EXPORT TovanaView* TovanaViewControllerGetView(TovanaViewController* controller)
{
    return controller->hasView ? &controller->view : nullptr;
}

// Only posts the request. The frame is drawn once the host's loop runs, so a callback set right
// after this call is still in time for it.
BW_EMBEDDING_EXPORT void TovanaViewControllerForceRedraw(TovanaViewController* controller)
{
    record("force-redraw");
    PostMessageW(controller->view.window, drawFrameMessage, 0, 0);
}

// Returns 1 when the engine has handled the message and result holds the answer. For anything else
// it returns 0 and leaves result untouched, and the host goes on with its own handling.
BW_EMBEDDING_EXPORT int TovanaViewControllerHandleTopLevelWindowProc(TovanaViewController*, void*, uint32_t message,
                                                                     uintptr_t, intptr_t, intptr_t* result)
{
    if (message != engineClaimedMessage)
        return 0;
    *result = engineClaimedResult;
    return 1;
}

BW_EMBEDDING_EXPORT void* TovanaViewGetNativeWindow(TovanaView* view)
{
    return view->window;
}

// The first request for a name creates the registrar and later ones return the same pointer. Each
// request is recorded, so a plugin registered twice shows as two lines.
BW_EMBEDDING_EXPORT TovanaPluginRegistrar* TovanaEngineGetPluginRegistrar(TovanaEngine* engine, const char* pluginName)
{
    record(std::string("registrar ") + pluginName);
    auto& registrar = engine->registrars[pluginName];
    if (!registrar)
        registrar = std::make_unique<TovanaPluginRegistrar>(TovanaPluginRegistrar{pluginName});
    return registrar.get();
}

// Holds one callback: a second call before the next frame replaces the first. userData is only
// passed through and must stay valid until the frame has been drawn.
BW_EMBEDDING_EXPORT void TovanaEngineSetNextFrameCallback(TovanaEngine* engine, TovanaNextFrameCallback callback,
                                                          void* userData)
{
    record("next-frame-callback");
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

BW_EMBEDDING_EXPORT void TovanaEngineReloadSystemFonts(TovanaEngine*)
{
    record("reload-fonts");
}

BW_EMBEDDING_EXPORT uint32_t TovanaGetDpiForMonitor(void* monitor)
{
    UINT x = 0;
    UINT y = 0;
    // Falls back to 96, the dpi of 100 percent scaling, when the query fails or gives zero, so
    // callers can compute a scale from the result: 144 / 96 = 1.5.
    const uint32_t dpi = GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y) == S_OK && x != 0
        ? x
        : 96;
    record("dpi " + std::to_string(dpi));
    return dpi;
}

BW_EMBEDDING_EXPORT void TovanaResyncOutputStreams(void)
{
    record("resync-output-streams");
}

} // extern "C"

// Hooks the imports as the library is loaded. For a program linked against it that is before the
// program's own entry point, so the host's first calls are caught as well.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        hookProgramImports();
    return TRUE;
}
