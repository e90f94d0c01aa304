#pragma once

#include <string>
#include <vector>

namespace bw::host {

// What the host hands the UI engine at start: three paths (UTF-16, like the
// Windows API), the entry point (empty = the engine's default) and its
// arguments (UTF-8), and two engine options left at the engine's defaults.
struct EngineProject
{
    std::u16string assetsPath;
    std::u16string icuDataPath;
    std::u16string aotLibraryPath;
    std::string entryPoint;
    std::vector<std::string> entryPointArguments;
    int engineOptionA = 0;
    int engineOptionB = 0;

    bool operator==(const EngineProject&) const = default;
};

inline constexpr std::u16string_view engineDataFolder = u"data";
inline constexpr std::u16string_view engineAssetsFolder = u"engine_assets";
inline constexpr std::u16string_view engineIcuDataFile = u"icudtl.dat";
inline constexpr std::u16string_view engineAppLibrary = u"app.so";

// Builds the project from the executable's own folder. The paths are made
// absolute there: relative paths would resolve against the current folder,
// so a start from another folder (a shortcut, a downloads folder) would load
// whatever data/app.so lies there. An empty executableFolder keeps them relative.
[[nodiscard]] EngineProject buildEngineProject(std::u16string_view executableFolder, char16_t separator);

} // namespace bw::host
