#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bw::engine {

// What a host hands the UI engine at start: three paths (UTF-16, like the
// Windows API), the entry point (empty = the engine's default) and its
// arguments (UTF-8), and two engine options left at the engine's defaults.
// Plain C++ only, so the Windows host's cross-build can use it too.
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

} // namespace bw::engine
