#pragma once

#include <string_view>

#include "engine/engine_project.h"

namespace bw::host {

using engine::engineAppLibrary;
using engine::engineAssetsFolder;
using engine::engineDataFolder;
using engine::engineIcuDataFile;
using engine::EngineProject;

// Builds the project from the executable's own folder. The paths are made
// absolute there: relative paths would resolve against the current folder,
// so a start from another folder (a shortcut, a downloads folder) would load
// whatever data/app.so lies there. An empty executableFolder keeps them relative.
[[nodiscard]] EngineProject buildEngineProject(std::u16string_view executableFolder, char16_t separator);

} // namespace bw::host
