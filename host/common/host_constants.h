#pragma once

#include <string_view>

namespace bw::host {

// Process exit codes of the host program.
inline constexpr int exitCodeSuccess = 0;
inline constexpr int exitCodeWindowFailed = 1; // window, engine or view could not be made

// Written to standard error when the engine or its view cannot be created.
inline constexpr std::string_view viewControllerFailedMessage = "Failed to create view controller.";

inline constexpr std::string_view windowTitle = "brindlewick";

} // namespace bw::host
