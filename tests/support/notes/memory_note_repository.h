#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/note_repository.h"
#include "platform/core/app_exception.h"

namespace bw::test {

// Folder rows kept in memory for the notes screens: children by parent id
// ("" the top), a load failure on demand, scripted move results, and the
// calls it received. Safe to call from the worker pool.
class MemoryNoteRepository final : public NoteRepository
{
public:
    void setChildren(const QString& parentId, QList<FolderPlanTaskVo> rows)
    {
        std::scoped_lock lock(m_mutex);
        m_children[parentId] = std::move(rows);
    }
    // Loads throw this message until it is cleared with none.
    void failLoads(std::optional<QString> message)
    {
        std::scoped_lock lock(m_mutex);
        m_failure = std::move(message);
    }
    // Saves, deletes and moves throw this message until it is cleared with none.
    void failWrites(std::optional<QString> message)
    {
        std::scoped_lock lock(m_mutex);
        m_writeFailure = std::move(message);
    }
    void setMoveResult(FolderBatchResult result)
    {
        std::scoped_lock lock(m_mutex);
        m_moveResult = std::move(result);
    }
    [[nodiscard]] QStringList calls() const
    {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

    QList<Folder> allFolders(const QString&) override { return {}; }
    QList<Folder> topLevelFolders(const QString&) override { return {}; }
    // A row set as a child, as a folder record.
    std::optional<Folder> folderById(const QString&, const QString& id) override
    {
        record(QStringLiteral("folderById ") + id);
        std::scoped_lock lock(m_mutex);
        for (const auto& [parent, rows] : m_children) {
            for (const FolderPlanTaskVo& row : rows) {
                if (row.id != id)
                    continue;
                Folder folder;
                folder.id = row.id;
                folder.parentId = row.parentId;
                folder.folderName = row.title;
                folder.type = row.type;
                return folder;
            }
        }
        return std::nullopt;
    }
    QList<Folder> foldersByIds(const QString&, const QStringList&) override { return {}; }
    // Reads of a folder's order wait while held.
    void holdOrderReads(bool hold)
    {
        {
            std::scoped_lock lock(m_gateMutex);
            m_orderReadsHeld = hold;
        }
        m_gate.notify_all();
    }
    // The next read of rows by id waits until let go.
    void holdNextRowRead()
    {
        std::scoped_lock lock(m_gateMutex);
        m_rowReadState = RowRead::holdNext;
    }
    void letRowReadGo()
    {
        {
            std::scoped_lock lock(m_gateMutex);
            m_rowReadState = RowRead::free;
        }
        m_gate.notify_all();
    }
    // Whether a row read is waiting at the gate.
    [[nodiscard]] bool rowReadHeld() const
    {
        std::scoped_lock lock(m_gateMutex);
        return m_rowReadState == RowRead::holding;
    }

    QList<FolderChildKey> childKeys(const QString& userId, const QString& parentId) override
    {
        {
            std::unique_lock lock(m_gateMutex);
            m_gate.wait(lock, [&] { return !m_orderReadsHeld; });
        }
        return NoteRepository::childKeys(userId, parentId);
    }
    QList<FolderPlanTaskVo> childrenByIds(const QString& userId, const QString& parentId,
                                          const QStringList& ids) override
    {
        {
            std::unique_lock lock(m_gateMutex);
            if (m_rowReadState == RowRead::holdNext) {
                m_rowReadState = RowRead::holding;
                m_gate.wait(lock, [&] { return m_rowReadState == RowRead::free; });
            }
        }
        return NoteRepository::childrenByIds(userId, parentId, ids);
    }

    // Folders of more rows than asked for tell their first keys early (from
    // the rows, not held with the order), as a store with a faster road does.
    void tellFirstKeys(bool tell)
    {
        std::scoped_lock lock(m_mutex);
        m_tellFirstKeys = tell;
    }
    std::optional<FolderHead> firstChildKeys(const QString& userId, const QString& parentId, bool byReviewTime,
                                             qsizetype count, qint64 startOfToday) override
    {
        {
            std::scoped_lock lock(m_mutex);
            if (!m_tellFirstKeys)
                return std::nullopt;
        }
        const QList<FolderChildKey> keys = NoteRepository::childKeys(userId, parentId);
        const QList<FolderChildKey> order = shownOrder(keys, byReviewTime);
        if (order.size() <= count || order[count].type == ContentType::folder)
            return std::nullopt;
        return FolderHead{order.first(count), order.size(), notesDueToday(keys, startOfToday)};
    }

    QList<FolderPlanTaskVo> childrenWithPlanTask(const QString&, const QString& parentId) override
    {
        std::scoped_lock lock(m_mutex);
        if (m_failure)
            throw AppException(*m_failure);
        return m_children[parentId];
    }
    void saveFolder(const QString&, const Folder& folder) override
    {
        record(QStringLiteral("saveFolder ") + folder.id.value_or(QString()) + u' ' + folder.folderName);
        throwIfWritesFail();
    }
    FolderBatchResult batchDeleteFolders(const QString&, const QStringList& ids) override
    {
        record(QStringLiteral("delete ") + ids.join(u','));
        throwIfWritesFail();
        FolderBatchResult r;
        r.successIds = ids;
        r.totalSuccess = int(ids.size());
        return r;
    }
    FolderBatchResult batchMoveFolders(const QString&, const QStringList& ids,
                                       const std::optional<QString>& targetId) override
    {
        record(QStringLiteral("move ") + ids.join(u',') + QStringLiteral(" to ")
               + targetId.value_or(QStringLiteral("<top>")));
        throwIfWritesFail();
        std::scoped_lock lock(m_mutex);
        if (m_moveResult)
            return *m_moveResult;
        FolderBatchResult r;
        r.successIds = ids;
        r.totalSuccess = int(ids.size());
        return r;
    }
    QList<NoteCard> cardsByFolderId(const QString&, const QString&) override { return {}; }
    void saveNewCards(const QString&, const QString&, const std::vector<CardInput>&, qint64, bool, CardSend) override {
    }
    void updateNoteCards(const QString&, const QString&, const std::vector<CardInput>&, const QList<NoteCard>&, qint64,
                         CardSend) override
    {
    }

private:
    void record(const QString& call)
    {
        std::scoped_lock lock(m_mutex);
        m_calls << call;
    }
    void throwIfWritesFail()
    {
        std::optional<QString> failure;
        {
            std::scoped_lock lock(m_mutex);
            failure = m_writeFailure;
        }
        if (failure)
            throw AppException(*failure);
    }

    mutable std::mutex m_mutex;
    enum class RowRead { free, holdNext, holding };
    mutable std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_orderReadsHeld = false;
    RowRead m_rowReadState = RowRead::free;
    std::map<QString, QList<FolderPlanTaskVo>> m_children; // guarded by m_mutex
    std::optional<QString> m_failure;                      // guarded by m_mutex
    std::optional<QString> m_writeFailure;                 // guarded by m_mutex
    std::optional<FolderBatchResult> m_moveResult;         // guarded by m_mutex
    bool m_tellFirstKeys = false;                          // guarded by m_mutex
    QStringList m_calls;                                   // guarded by m_mutex
};

} // namespace bw::test
