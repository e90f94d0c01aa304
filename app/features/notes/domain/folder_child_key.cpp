#include "app/features/notes/domain/folder_child_key.h"

#include "app/features/review/domain/review_task.h"

namespace bw {

QList<FolderChildKey> shownOrder(const QList<FolderChildKey>& keys, bool byReviewTime)
{
    QList<FolderChildKey> folders;
    QList<FolderChildKey> notes;
    notes.reserve(keys.size());
    for (const FolderChildKey& key : keys)
        (key.type == ContentType::folder ? folders : notes).append(key);
    sortNotes(notes, byReviewTime);
    folders.append(notes);
    return folders;
}

qint64 notesDueToday(const QList<FolderChildKey>& keys, qint64 startOfToday)
{
    return std::count_if(keys.begin(), keys.end(), [&](const FolderChildKey& k) {
        return k.type == ContentType::note
            && reviewStatusOf(k.lastReviewTime, k.nextReviewTime, startOfToday) == ReviewStatus::today;
    });
}

} // namespace bw
