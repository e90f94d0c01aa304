#pragma once

#include <QList>
#include <QString>

#include "app/core/storage/storage_service.h"
#include "app/core/journal/sync_item.h"

namespace bw {

// A downloaded item that could not be applied, as received, and how often
// it has been tried.
struct KeptDownload
{
    SyncItem item;
    int tries = 0;

    bool operator==(const KeptDownload&) const = default;
};

// One account's kept downloads, in the settings store so that a restart
// keeps them too: the token has moved past them, so no later download
// brings them again.
class DownloadRetries
{
public:
    explicit DownloadRetries(QString userId, StorageService settings = {});

    [[nodiscard]] QList<KeptDownload> load() const;
    void save(const QList<KeptDownload>& kept) const;

private:
    QString m_key;
    StorageService m_settings;
};

} // namespace bw
