/*
 * Derives the three engine paths from one folder and leaves the entry point, arguments and options
 * at their defaults.
 */
#include "host/common/engine_project.h"

namespace bw::host {

namespace {

std::u16string joined(std::u16string_view folder, char16_t separator, std::u16string_view name)
{
    std::u16string out(folder);
    // With '/', both "/opt/app" and "/opt/app/" lead to "/opt/app/data"; an empty folder gets no
    // separator, which would root the path.
    if (!out.empty() && out.back() != separator)
        out.push_back(separator);
    out.append(name);
    return out;
}

} // namespace

EngineProject buildEngineProject(std::u16string_view executableFolder, char16_t separator)
{
    const std::u16string data = joined(executableFolder, separator, engineDataFolder);
    EngineProject project;
    project.assetsPath = joined(data, separator, engineAssetsFolder);
    project.icuDataPath = joined(data, separator, engineIcuDataFile);
    project.aotLibraryPath = joined(data, separator, engineAppLibrary);
    return project;
}

} // namespace bw::host
