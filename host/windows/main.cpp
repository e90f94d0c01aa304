#include <windows.h>

#include <objbase.h>

#include <memory>
#include <string>
#include <utility>

#include "host/common/engine_project.h"
#include "host/common/host_constants.h"
#include "host/common/window_geometry.h"
#include "host/windows/command_line.h"
#include "host/windows/console.h"
#include "host/windows/engine_window.h"

namespace {

using namespace bw::host;

// Loads by name (User32 here, SQLite in the application) must never find a
// file planted in the current folder, so it leaves the search path before
// anything is loaded. The engine and plug-ins are imports and come from the
// program's folder, which stays first.
void RemoveCurrentFolderFromDllSearch()
{
    SetDllDirectoryW(L"");
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

// The engine's paths are resolved here rather than against the current
// folder; an unknown folder keeps them relative.
std::u16string ExecutableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring::npos)
        return {};
    return {path.begin(), path.begin() + static_cast<std::ptrdiff_t>(separator)};
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    RemoveCurrentFolderFromDllSearch();

    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 && IsDebuggerPresent() != 0)
        win32::AttachDebugConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = buildEngineProject(ExecutableFolder(), u'\\');
    project.entryPointArguments = win32::CollectCommandLineArguments();

    auto window = std::make_unique<win32::EngineWindow>(std::move(project));
    const std::wstring title(windowTitle.begin(), windowTitle.end());
    if (!window->Open(title, {logicalWindowRect.x, logicalWindowRect.y},
                      {logicalWindowRect.width, logicalWindowRect.height}))
        return exitCodeWindowFailed; // COM stays initialised; the process ends anyway
    window->SetExitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return exitCodeSuccess;
}
