#pragma once

namespace bw::host::win32 {

// Opens a new console and points standard output and standard error at it.
void AttachDebugConsole();

} // namespace bw::host::win32
