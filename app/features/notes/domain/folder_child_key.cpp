/*
 * Puts a folder's rows in shown order, checks an early read of that order against the full one,
 * and counts the notes due.
 */
#include "app/features/notes/domain/folder_child_key.h"

#include "app/features/review/domain/review_task.h"

namespace bw {

QList<FolderChildKey> shownOrder(const QList<FolderChildKey>& keys, bool byReviewTime)
{
    QList<FolderChildKey> out;
    out.reserve(keys.size());
    for (const FolderChildKey& key : keys) {
        if (key.type == ContentType::folder)
            out.append(key);
    }
    // The positions returned index into keys, not into out, so the notes are copied from there.
    const auto isNote = [](const FolderChildKey& key) { return key.type != ContentType::folder; };
    for (const qsizetype at : sortedNotePositions(keys, byReviewTime, isNote))
        out.append(keys[at]);
    return out;
}

bool continuesEarlyOrder(const QList<FolderChildKey>& early, qsizetype known, const QList<FolderChildKey>& whole)
{
    // These bounds must hold before the iterator arithmetic below. With known 2 of 5, keys 0 and 1
    // must be equal and keys 2 to 4 of whole must be notes.
    if (known < 0 || known > early.size() || early.size() != whole.size())
        return false;
    if (!std::equal(early.begin(), early.begin() + known, whole.begin()))
        return false;
    return std::all_of(whole.begin() + known, whole.end(),
                       [](const FolderChildKey& k) { return k.type == ContentType::note; });
}

qint64 notesDueToday(const QList<FolderChildKey>& keys, qint64 startOfToday)
{
    return std::count_if(keys.begin(), keys.end(), [&](const FolderChildKey& k) {
        return k.type == ContentType::note
            && reviewStatusOf(k.lastReviewTime, k.nextReviewTime, startOfToday) == ReviewStatus::today;
    });
}

} // namespace bw
