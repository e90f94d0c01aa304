/*
 * Keeps one account's failed downloads as a JSON array under a key that ends in the user id. save
 * replaces the whole list, so callers load it, change it and write it back.
 */
#include "app/features/sync/application/download_retries.h"

#include <nlohmann/json.hpp>

#include "app/utils/logging/app_logger.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

DownloadRetries::DownloadRetries(QString userId, StorageService settings)
    : m_key(u"sync_download_retries_"_s + userId)
    , m_settings(settings)
{
}

QList<KeptDownload> DownloadRetries::load() const
{
    const Json stored = m_settings.get(m_key);
    QList<KeptDownload> kept;
    if (!stored.is_array())
        return kept;
    for (const Json& entry : stored) {
        // Caught per entry: a missing "item" or "tries" makes at() throw, and just that entry is
        // dropped.
        try {
            kept.append({SyncItem::fromJson(entry.at("item")), entry.at("tries").get<int>()});
        } catch (const std::exception& e) {
            AppLogger::e(u"[SyncManager] 无法读取待重试的同步数据，已丢弃"_s, QString::fromUtf8(e.what()));
        }
    }
    return kept;
}

void DownloadRetries::save(const QList<KeptDownload>& kept) const
{
    // Nothing left to retry removes the key instead of storing an empty array.
    if (kept.isEmpty()) {
        m_settings.remove(m_key);
        return;
    }
    Json list = Json::array();
    for (const KeptDownload& k : kept)
        list.push_back(Json{{"item", k.item.toJson()}, {"tries", k.tries}});
    m_settings.put(m_key, list);
}

} // namespace bw
