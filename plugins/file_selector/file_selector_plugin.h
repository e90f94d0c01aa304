#pragma once

#include <QString>
#include <QVariantList>

namespace bw::engine {
class PluginRegistrar;
}

namespace bw::plugins {

// Channel "file_selector": "openFile" answers a path or null, "openFiles" a
// list of paths. Arguments: acceptedTypeGroups (a list of {label, extensions}),
// initialDirectory, confirmButtonText.
void registerFileSelectorPlugin(engine::PluginRegistrar* registrar);

// The dialog's name filters for the given type groups; exported for tests.
[[nodiscard]] QString nameFilters(const QVariantList& acceptedTypeGroups);

} // namespace bw::plugins
