#pragma once

#include <QString>

namespace bw::platform {
class Database;
}

namespace bw {

// Re-keys every row of the guest to the account, in one transaction: user ids,
// and ids that embed the guest id (system plans, default data), follow the account.
void migrateGuestDataForDb(platform::Database& db, const QString& guestId, const QString& realId);

} // namespace bw
