#pragma once

#include <windows.h>

#include <string>

// What the stand-ins observe is written, one line per event, to the file the
// test names in BW_STANDIN_RECORD; the plug-ins and the application library
// write through the engine so that all lines keep one order.
#if defined(BW_ENGINE_LIBRARY)
#define BW_STANDIN_EXPORT __declspec(dllexport)
#else
#define BW_STANDIN_EXPORT __declspec(dllimport)
#endif

extern "C" {
struct TovanaPluginRegistrar;
BW_STANDIN_EXPORT void TovanaStandinRecord(const char* line);
BW_STANDIN_EXPORT const char* TovanaStandinRegistrarName(const TovanaPluginRegistrar* registrar);
}

inline std::string standinUtf8(const wchar_t* text)
{
    if (text == nullptr)
        return "(null)";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}
