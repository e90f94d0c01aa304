#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bw {

// The installer that is checked and started is a copy in a new folder of its
// own under parent, which only this user (and, on Windows, the system and
// administrators, whom the installer service runs as) may open. A download
// folder others can write could otherwise swap the file after it was
// released and before the installer, or msiexec long after its start, opens
// it by name. The folder is made new each time and refused if it exists, so
// nobody can have prepared it. Plain C++ and Win32, so the Windows toolchain
// builds it on its own.
//
// The copy's path (the source's file name in the new folder), or none with
// the reason in error.
[[nodiscard]] std::optional<std::filesystem::path> copyInstallerPrivately(const std::filesystem::path& source,
                                                                          const std::filesystem::path& parent,
                                                                          std::string& error);

} // namespace bw
