#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

#include "app/core/storage/storage_service.h"

namespace bw {

namespace sync_settings {
inline const QString lastSyncToken = QStringLiteral("last_sync_token");
inline const QString lastSyncTime = QStringLiteral("last_sync_time");
inline const QString lastSyncUserId = QStringLiteral("last_sync_user_id");
// Set when a download held items that could not be read: the token has
// moved past them, so the next cycle downloads everything again.
inline const QString fullSyncRequested = QStringLiteral("sync_full_requested");
} // namespace sync_settings

// Forgets the stored sync token and time when they were stored for another
// account than userId (or for no known account), then records userId as
// their owner. An empty id forgets the position. Called at sign-in and at the
// start of every cycle, so one account never continues from another's place.
void bindSyncPositionToUser(const QString& userId);

// Where one account's synchronisation stands: the service's token and the
// local time of the last good cycle, kept in the settings store.
class SyncPosition
{
public:
    explicit SyncPosition(QString userId, StorageService settings = {});

    // The token as stored (raw text, so a token that looks like JSON comes
    // back unchanged); none when absent or bound to another account.
    [[nodiscard]] std::optional<QString> token() const;
    // 0 when absent, not an integer, or bound to another account.
    [[nodiscard]] qint64 time() const;

    // Both write only while the position still belongs to this account: a
    // cycle that ends after a sign-out or another sign-in stores nothing.
    // Return whether they wrote.
    bool storeToken(const QString& token) const;
    bool storeTime(qint64 epochMs) const;
    // The next cycle is to be a full one; a full cycle clears the request.
    bool requestFullCycle() const;
    void clearFullCycleRequest() const;

private:
    [[nodiscard]] bool isOwn() const;

    QString m_userId;
    StorageService m_settings;
};

} // namespace bw
