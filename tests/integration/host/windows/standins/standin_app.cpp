// The application library stand-in: records where it was loaded from and
// loads a library by name, as the real application loads SQLite.
#include <windows.h>

#include <string>

#include "standin_record.h"

namespace {

std::string modulePath(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return standinUtf8(path);
}

} // namespace

extern "C" __declspec(dllexport) void StandinAppMain()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&StandinAppMain), &self);
    TovanaStandinRecord(("app-main " + modulePath(self)).c_str());

    HMODULE probe = LoadLibraryW(L"bw_probe.dll");
    TovanaStandinRecord(probe != nullptr ? ("probe-by-name " + modulePath(probe)).c_str() : "probe-by-name not-found");
}
