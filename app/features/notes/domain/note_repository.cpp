/*
 * Gives stores without faster queries their default answers. childKeys and childrenByIds both load
 * the folder's full children and narrow them, so they cost as much as the whole listing, however
 * few ids are asked for.
 */
#include "app/features/notes/domain/note_repository.h"

#include <QSet>

namespace bw {

QList<FolderChildKey> NoteRepository::childKeys(const QString& userId, const QString& parentId)
{
    QList<FolderChildKey> keys;
    for (const FolderPlanTaskVo& row : childrenWithPlanTask(userId, parentId))
        keys.append(row.key());
    return keys;
}

QList<FolderPlanTaskVo> NoteRepository::childrenByIds(const QString& userId, const QString& parentId,
                                                      const QStringList& ids)
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<FolderPlanTaskVo> rows;
    for (const FolderPlanTaskVo& row : childrenWithPlanTask(userId, parentId)) {
        // An id listed twice still selects its row once, and an id no longer among the children is
        // simply absent.
        if (row.id && wanted.contains(*row.id))
            rows.append(row);
    }
    return rows;
}

std::optional<FolderHead> NoteRepository::firstChildKeys(const QString&, const QString&, bool, qsizetype, qint64)
{
    return std::nullopt;
}

} // namespace bw
