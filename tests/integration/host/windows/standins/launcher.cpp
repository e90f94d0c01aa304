// Starts a program with a command line that a shell cannot pass through Wine:
// "<U+D800>" in an argument stands for an unpaired high surrogate. Waits for
// the program and ends with its exit code; standard streams are inherited.
//   bw_wine_launcher.exe PROGRAM [ARGUMENT...]
// With --load-library NAME it loads NAME by name instead, as a program with
// the default search path would, and prints where it was found.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring withSurrogates(std::wstring text)
{
    const std::wstring token = L"<U+D800>";
    for (std::size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + 1))
        text.replace(at, token.size(), 1, static_cast<wchar_t>(0xD800));
    return text;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 125;
    if (argc == 3 && std::wstring(argv[1]) == L"--load-library") {
        HMODULE library = LoadLibraryW(argv[2]);
        wchar_t path[MAX_PATH] = {};
        if (library != nullptr)
            GetModuleFileNameW(library, path, MAX_PATH);
        std::printf("%ls\n", library != nullptr ? path : L"not-found");
        return 0;
    }
    std::wstring commandLine = quoted(argv[1]);
    for (int i = 2; i < argc; ++i)
        commandLine += L" " + quoted(withSurrogates(argv[i]));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)
        == 0)
        return 126;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 127;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
