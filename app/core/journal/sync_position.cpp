/*
 * Keeps the sync token, the last sync time and the full-cycle request in the settings store, next
 * to the id of the account they belong to. bindSyncPositionToUser changes that owner and drops the
 * values of the previous one. SyncPosition compares its own id with the stored owner before it
 * reads the token or time, stores either, or requests a full cycle.
 */
#include "app/core/journal/sync_position.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"

namespace bw {

void bindSyncPositionToUser(const QString& userId)
{
    const StorageService settings;
    // One transaction: a cycle storing its token meanwhile must not slip in
    // between the owner check and the forgetting.
    DatabaseService::transaction([&](platform::Transaction&) {
        const std::optional<QString> owner = settings.getText(sync_settings::lastSyncUserId);
        if (userId.isEmpty()) {
            settings.remove(sync_settings::lastSyncToken);
            settings.remove(sync_settings::lastSyncTime);
            settings.remove(sync_settings::lastSyncUserId);
            settings.remove(sync_settings::fullSyncRequested);
            return;
        }
        // An absent owner differs from any id, so values of unknown origin are dropped too. For
        // the same owner nothing changes, which lets a cycle continue from its token.
        if (owner != userId) {
            settings.remove(sync_settings::lastSyncToken);
            settings.remove(sync_settings::lastSyncTime);
            settings.remove(sync_settings::fullSyncRequested);
            settings.put(sync_settings::lastSyncUserId, userId.toStdString());
        }
    });
}

SyncPosition::SyncPosition(QString userId, StorageService settings)
    : m_userId(std::move(userId))
    , m_settings(settings)
{
}

bool SyncPosition::isOwn() const
{
    // An empty id owns nothing, so a position built without an account reads no token and stores
    // none.
    return !m_userId.isEmpty() && m_settings.getText(sync_settings::lastSyncUserId) == m_userId;
}

std::optional<QString> SyncPosition::token() const
{
    if (!isOwn())
        return std::nullopt;
    return m_settings.getText(sync_settings::lastSyncToken);
}

qint64 SyncPosition::time() const
{
    if (!isOwn())
        return 0;
    const nlohmann::ordered_json stored = m_settings.get(sync_settings::lastSyncTime);
    return stored.is_number_integer() ? stored.get<qint64>() : 0;
}

bool SyncPosition::storeToken(const QString& token) const
{
    return DatabaseService::transaction([&](platform::Transaction&) {
        // Checked inside the transaction, so the account cannot be rebound between this check and
        // the put below.
        if (!isOwn())
            return false;
        m_settings.put(sync_settings::lastSyncToken, token.toStdString());
        return true;
    });
}

bool SyncPosition::storeTime(qint64 epochMs) const
{
    return DatabaseService::transaction([&](platform::Transaction&) {
        if (!isOwn())
            return false;
        m_settings.put(sync_settings::lastSyncTime, static_cast<std::int64_t>(epochMs));
        return true;
    });
}

bool SyncPosition::requestFullCycle() const
{
    // Same pattern as the two stores: false means that the flag was left untouched because the
    // position is not this account's.
    return DatabaseService::transaction([&](platform::Transaction&) {
        if (!isOwn())
            return false;
        m_settings.put(sync_settings::fullSyncRequested, true);
        return true;
    });
}

void SyncPosition::clearFullCycleRequest() const
{
    m_settings.remove(sync_settings::fullSyncRequested);
}

} // namespace bw
