#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include "app/core/database/folder_membership.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/folder_child_key.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "platform/json/json.h"

namespace bw {

// A row's id and its stored ancestors path, as a move rewrites them.
struct FolderPath
{
    QString id;
    std::string idText;                   // UTF-8
    qint64 rowid = 0;                     // good until the transaction that read it ends
    std::optional<std::string> ancestors; // the text as stored, UTF-8
    std::optional<qint64> type;
    std::optional<qint64> updateTime;
    std::optional<qint64> pendingTime; // of the row's pending journal row, when it has one
};

// The rows of a move in the form they are written: the moved items take a new
// parent, the rows below them mostly share a new path with their siblings.
struct PathWrites
{
    struct Moved
    {
        std::string id;
        std::optional<std::string> parentId; // none: the top level
        std::string ancestors;               // JSON text
        qint64 level = 1;
        qint64 updateTime = 0;
    };
    struct Below
    {
        std::string ancestors;
        qint64 level = 1;
        std::optional<qint64> updateTime; // none: the rows keep theirs
        std::vector<std::string> ids;
        std::vector<qint64> rowids; // in place of the ids, read in the same transaction
    };
    std::vector<Moved> moved;
    std::vector<Below> below;
    QStringList rebuilt; // the ids whose membership is rebuilt; every other row is in the shifts
};

// Ids together with their JSON list text, as the set-based statements bind
// them: a deletion of thousands of rows binds the same list several times.
struct IdList
{
    explicit IdList(QStringList list);

    QStringList ids;
    platform::Json text;
};

// Statements over `folders` (folders and notes) and the folder-wide ones on
// their tasks and cards. Every operation but saveFolderToDb takes the user id
// first and touches only that user's rows. Long id lists are bound in chunks;
// a chunked write runs in one transaction.
//
// "Below f" means: the row's ancestors path begins with f's own path followed
// by f's id as a whole element. Ancestors are stored as compact JSON, so this is
// an exact text comparison (no wildcards) that an index can answer.
class FolderDao
{
public:
    FolderDao() = delete;

    // The browser rows under a parent ("" = top level), newest first.
    [[nodiscard]] static QList<FolderPlanTaskVo> getChildrenWithPlanTask(const QString& userId,
                                                                         const QString& parentId);
    // How the order's read finds the rows' tasks: by a seek for each row, or
    // by reading all of the user's tasks; chosen by how many each has.
    enum class TaskRead { chosen, perRow, allOfUser };
    // All of the user's tasks are read when they are at most this many for each row.
    static constexpr qsizetype tasksScannedPerRow = 2;
    // The same rows with only what orders and counts them, in the same order.
    [[nodiscard]] static QList<FolderChildKey> getChildKeys(const QString& userId, const QString& parentId,
                                                            TaskRead taskRead = TaskRead::chosen);
    // A folder's first notes by next review are looked for among at most
    // this many of the user's next reviews.
    static constexpr qsizetype reviewsWalked = 20'000;
    // Below this many rows the whole order of a folder comes about as soon
    // as its start would, and a second arrival would only cost the list a turn.
    static constexpr qsizetype earlyFromRows = 20'000;
    // The first count keys of the shown order (folders first, then the notes
    // by next review or by update time), the row count and the notes due on
    // the day from startOfToday, read without the whole order: none for a
    // folder of count rows or fewer or of fewer than fromRows, of count
    // folders or more, or whose first notes by next review are not among the
    // user's next reviews walked.
    [[nodiscard]] static std::optional<FolderHead> getFirstChildKeys(const QString& userId, const QString& parentId,
                                                                     bool byReviewTime, qsizetype count,
                                                                     qint64 startOfToday,
                                                                     qsizetype fromRows = earlyFromRows);
    // The browser rows of those ids that are live, in no particular order.
    [[nodiscard]] static QList<FolderPlanTaskVo> getChildrenByIds(const QString& userId, const QStringList& ids);
    // One live row with its live note and folder counts.
    [[nodiscard]] static std::optional<Folder> getFolderById(const QString& userId, const QString& id);
    // Whether the user holds a row of that id with its deletion time set: an
    // id that a download deleted, which a save must not write again.
    [[nodiscard]] static bool isDeleted(const QString& userId, const QString& id);
    // Every live folder and note below the folder.
    [[nodiscard]] static QList<Folder> getDescendantFolders(const QString& userId, const QString& folderId);
    // The same rows in the same order, reading only what a move or a deletion needs.
    [[nodiscard]] static QList<FolderPath> getDescendantPaths(const QString& userId, const QString& folderId);
    // The ids of the live rows whose parent chain runs through the folder,
    // whatever their stored path says: a row whose path still names the
    // folder while its parent lives elsewhere is not below it. A chain that
    // reaches a row this device does not hold is taken at its stored path.
    [[nodiscard]] static QStringList getDescendantIds(const QString& userId, const QString& folderId);
    [[nodiscard]] static QList<Folder> getAllFolders(const QString& userId);
    [[nodiscard]] static QList<Folder> getTopLevelFolders(const QString& userId);
    [[nodiscard]] static QList<Folder> getFoldersByIds(const QString& userId, const QStringList& ids);

    // `row` is Folder::toJson; an existing id fails the insert.
    static void saveFolderToDb(const platform::Json& row, bool isNew);

    // Only delete_time changes; rows already deleted keep their time. The task
    // and card deletions return the ids of the rows they deleted, in the order
    // of the id queries below.
    static void batchSoftDeleteFolders(const QString& userId, const QStringList& ids, qint64 deleteTime);
    static QStringList batchSoftDeleteTasksByFolderIds(const QString& userId, const QStringList& noteIds,
                                                       qint64 deleteTime);
    static QStringList batchSoftDeleteNoteCardsByFolderIds(const QString& userId, const QStringList& noteIds,
                                                           qint64 deleteTime);
    // The same for ids whose list text is made once for all three.
    static void batchSoftDeleteFolders(const QString& userId, const IdList& ids, qint64 deleteTime);
    static QStringList batchSoftDeleteTasksByFolderIds(const QString& userId, const IdList& noteIds, qint64 deleteTime);
    static QStringList batchSoftDeleteNoteCardsByFolderIds(const QString& userId, const IdList& noteIds,
                                                           qint64 deleteTime);
    [[nodiscard]] static QStringList getNoteCardIdsByFolderIds(const QString& userId, const QStringList& noteIds);
    [[nodiscard]] static QStringList getTaskIdsByFolderIds(const QString& userId, const QStringList& noteIds);

    // Each update: "id", "ancestors" (JSON text), "level", "update_time" and,
    // for items whose parent changes, "parentId" (text or null). Version, name
    // and counts stay. Ids are expected once each. Rows named in `shifts` (each
    // with an update) have their membership shifted instead of rebuilt.
    static void batchUpdateFolderPath(const QString& userId, const std::vector<platform::Json>& updates,
                                      const QList<AncestryShift>& shifts = {});
    // The same for rows already grouped; every row is in `writes.rebuilt` or in `shifts`.
    static void batchUpdateFolderPath(const QString& userId, const PathWrites& writes,
                                      const QList<AncestryShift>& shifts);

    // A stored ancestors text as a list: none for an empty text; throws
    // platform::JsonReadError on one that is no list.
    [[nodiscard]] static std::optional<QStringList> parseAncestorsText(const std::string& text);

    static void batchHardDelete(const QString& userId, const QStringList& ids);

    // The row reader; throws platform::JsonReadError on a column of the wrong kind.
    [[nodiscard]] static Folder buildFolderFromRow(const platform::Json& row);
};

} // namespace bw
