#pragma once

// The application library's default entry point, the one the engine calls
// when the project names none. The engine passes the host's arguments (UTF-8);
// the application may ignore them.
#define BW_APP_ENTRY_POINT "bw_app_main"

extern "C" {
using BwAppEntryPoint = void (*)(int argc, const char* const* argv);
}
