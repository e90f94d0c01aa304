#pragma once

#include <QString>
#include <QStringList>

namespace bw::platform {
class Database;
class SqlExecutor;
} // namespace bw::platform

namespace bw {

// The 21 ids of the built-in sample set, without the user prefix.
[[nodiscard]] const QStringList& legacyDefaultIds();

// Writes the built-in sample set for the user in one transaction. Rows whose id
// already exists (a soft-deleted sample folder, say) are left as they are.
void insertHardcodedDefaultData(platform::Database& db, const QString& userId);

} // namespace bw
