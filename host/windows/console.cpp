/*
 * Gives a process without a console a new one and redirects the C, C++ and engine output streams
 * to it.
 */
#include "host/windows/console.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "engine/embedding_api.h"

namespace bw::host::win32 {

namespace {

constexpr int standardOutputDescriptor = 1;
constexpr int standardErrorDescriptor = 2;

void reopenOnConsole(std::FILE* stream, int descriptor)
{
    std::FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

} // namespace

void AttachDebugConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (AllocConsole() == 0)
        return;
    // Standard output goes first because the fallback for standard error duplicates its
    // descriptor.
    reopenOnConsole(stdout, standardOutputDescriptor);
    reopenOnConsole(stderr, standardErrorDescriptor);
    std::ios::sync_with_stdio();
    TovanaResyncOutputStreams();
}

} // namespace bw::host::win32
