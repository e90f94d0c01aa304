#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/features/sync/apply/download_writer.h"
#include "app/core/journal/change_collector.h"
#include "app/core/journal/sync_item.h"
#include "app/features/sync/apply/folder_path_repair.h"
#include "platform/json/json.h"

namespace bw {

// A downloaded item that could not be applied, as received, with the reason.
struct FailedDownload
{
    SyncItem item;
    QString error;

    bool operator==(const FailedDownload&) const = default;
};

// What one download did.
struct DownloadReport
{
    int applied = 0;
    int keptLocal = 0;                 // left alone: the entity has a pending local change
    int failed = 0;                    // unreadable or refused; written as an error record
    int ignored = 0;                   // an entity word without an applier, nothing to write, or the stored row
    QStringList removedDuplicateTasks; // second live tasks of a note, soft-deleted
    QList<FailedDownload> failedItems; // in list order
    // Journal rows the path repair wrote or moved on, in the order it did.
    QList<RepairedJournalRow> repairedJournal;
    // Rows whose pending change was a path repair alone, replaced by the download.
    QStringList replacedPathRepairs;
    // The folders and notes whose row, or whose cards, the download wrote.
    QStringList notes;
    // Entities whose pending local change (one of `overwritable`) the download replaced.
    QStringList replacedLocal;

    bool operator==(const DownloadReport&) const = default;
};

// Writes downloaded items into the four study-data tables (folders, plans,
// user_plan_task, note_cards) and dispatches review logs and weight profiles
// to their appliers. Rows are always written for this user, whatever user id
// an item carries, and an id held locally by another user is never replaced.
// Nothing is sent; only duplicate-task removal and the paths it mends below
// moved folders are journalled.
class SyncManagerDownlink
{
public:
    using Clock = DownloadWriter::Clock;

    explicit SyncManagerDownlink(QString userId, Clock systemClock = {});

    [[nodiscard]] const QString& userId() const noexcept { return m_userId; }

    // Applies the items in list order in one transaction. An item whose entity
    // has a pending journal row of this user is left alone, unless that row is
    // one of `overwritable` still at the marked version (the remote side of a
    // conflict the service decided for an uploaded row) or a folder's path
    // repair alone, which is no edit. An item that cannot be applied is
    // written as an error record and skipped; the others still apply.
    // A note left with more than one live task keeps the newest one; the others
    // are soft-deleted with their review logs and journalled as deletions.
    DownloadReport processServerData(const QList<SyncItem>& items, const QList<JournalMark>& overwritable = {});

    // One item each, in a transaction of its own, without the journal check.
    // Throw on unreadable data or a database error.
    void processFolderItem(const SyncItem& item);
    void processPlanItem(const SyncItem& item);
    void processTaskItem(const SyncItem& item);
    void processCardItem(const SyncItem& item);

    // Data object (service keys) -> row of the table's columns. The user id
    // is not filled in here.
    [[nodiscard]] static platform::Json convertFolderData(const platform::Json& data);
    [[nodiscard]] static platform::Json convertPlanData(const platform::Json& data);
    [[nodiscard]] static platform::Json convertTaskData(const platform::Json& data);
    [[nodiscard]] static platform::Json convertCardData(const platform::Json& data);
    // "folderName" -> "folder_name"; a key that holds "_" stays as it is.
    [[nodiscard]] static QString camelToSnakeCase(const QString& key);
    // true, a non-zero integer, "true" or "1" -> 1; anything else 0.
    [[nodiscard]] static int toDbBool(const platform::Json& value);

    // For the appliers of one download: writes one item of any of the six
    // words without the journal check. Returns false for a word without an
    // applier or an item with nothing to write (a card as it is stored).
    // A written task's note id is added to `taskNotes` when given.
    bool applyItem(DownloadWriter& writer, const SyncItem& item, QStringList* taskNotes = nullptr);

private:
    struct PendingJournalRow
    {
        qint64 version = -1;
        platform::Json data; // the recorded map, as stored
    };
    // Entity id -> this user's pending journal row, for the items' entities.
    [[nodiscard]] QHash<QString, PendingJournalRow> pendingRowsOf(platform::Transaction& txn,
                                                                  const QList<SyncItem>& items) const;
    // Whether applyItem writes at most one statement for the item.
    [[nodiscard]] static bool writesOneStatement(const SyncItem& item);
    bool applyStudyItem(DownloadWriter& writer, const SyncItem& item, QStringList* taskNotes = nullptr);
    void applyAlone(const SyncItem& item, const QString& entityType);
    QStringList removeDuplicateTasks(DownloadWriter& writer, const QStringList& noteIds);
    [[nodiscard]] QStringList notesOfCards(DownloadWriter& writer, const QStringList& cardIds) const;

    QString m_userId;
    Clock m_clock;
};

} // namespace bw
