#include "app/features/notes/domain/folder_child_key.h"

#include <vector>

#include "app/features/review/domain/review_task.h"

namespace bw {

QList<FolderChildKey> shownOrder(const QList<FolderChildKey>& keys, bool byReviewTime)
{
    // The order of sortNotes, by a small key and the position: a large
    // folder's keys are slow to move about as whole rows.
    struct Place
    {
        bool unknown; // no time: last
        qint64 time;
        qsizetype at;
    };
    std::vector<Place> notes;
    QList<FolderChildKey> out;
    out.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const FolderChildKey& key = keys[i];
        if (key.type == ContentType::folder) {
            out.append(key);
            continue;
        }
        const std::optional<qint64> time = byReviewTime ? key.nextReviewTime
            : key.updateTime                            ? key.updateTime
                                                        : key.createTime;
        notes.push_back({!time, time.value_or(0), i});
    }
    std::sort(notes.begin(), notes.end(), [byReviewTime](const Place& a, const Place& b) {
        if (a.unknown != b.unknown)
            return b.unknown;
        if (a.time != b.time)
            return byReviewTime ? a.time < b.time : a.time > b.time;
        return a.at < b.at;
    });
    for (const Place& place : notes)
        out.append(keys[place.at]);
    return out;
}

bool continuesEarlyOrder(const QList<FolderChildKey>& early, qsizetype known, const QList<FolderChildKey>& whole)
{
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
