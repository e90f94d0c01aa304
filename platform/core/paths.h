#pragma once

#include <QString>

namespace bw::platform {

// The user's documents folder: the override when one is set (tests), else the
// BW_DOCUMENTS_DIR environment variable, else the platform's standard folder.
[[nodiscard]] QString documentsDir();
void setDocumentsDirOverride(const QString& path); // empty clears it

[[nodiscard]] QString temporaryDir();
[[nodiscard]] QString joinPath(const QString& folder, const QString& name);

} // namespace bw::platform
