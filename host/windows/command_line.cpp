/*
 * Reads the process's command line through the Windows parser and converts each argument after the
 * program name from UTF-16 to UTF-8.
 */
#include "host/windows/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <memory>

namespace bw::host::win32 {

namespace {

struct LocalMemoryDeleter
{
    // CommandLineToArgvW returns the pointer array and its strings as one block, so a single
    // LocalFree releases both.
    void operator()(wchar_t** memory) const noexcept { LocalFree(memory); }
};

} // namespace

std::vector<std::string> CollectCommandLineArguments()
{
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalMemoryDeleter> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!arguments)
        return {};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i)
        out.push_back(WideToUtf8(arguments.get()[i]));
    return out;
}

std::string WideToUtf8(const wchar_t* text)
{
    if (text == nullptr)
        return {};
    // A length of -1 makes the count include the terminator: L"é" gives 3 here and a length of 2.
    const int withTerminator = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr,
                                                   nullptr);
    const int length = withTerminator - 1;
    // A failed conversion returns 0 and would make length -1, so it must leave before the cast to
    // size_t.
    if (withTerminator == 0 || length == 0)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)), out.data(),
                            length, nullptr, nullptr)
        == 0)
        return {};
    return out;
}

} // namespace bw::host::win32
