#pragma once

#include <algorithm>
#include <optional>

#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/enum/content_type.h"

namespace bw {

// A row of the notes browser with only what orders and counts it: a large
// folder is ordered by these, and its cards are read a page at a time.
struct FolderChildKey
{
    QString id;
    ContentType type = ContentType::folder;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<qint64> lastReviewTime; // of the note's live task
    std::optional<qint64> nextReviewTime;
    bool hasPlan = false; // a live task with a plan: the detail view shows its schedule

    bool operator==(const FolderChildKey&) const = default;
};

// The start of a folder's shown order, read before the whole of it: the
// first keys in that order, how many rows the folder has, and how many of
// its notes are due on the day asked about.
struct FolderHead
{
    QList<FolderChildKey> first;
    qsizetype total = 0;
    qint64 dueToday = 0;
};

// Notes by next review time (unscheduled last), else by update time (then
// creation time) latest first; equal keys keep their order. Takes any row
// with those three fields.
template <typename Row>
void sortNotes(QList<Row>& notes, bool byReviewTime)
{
    if (byReviewTime) {
        std::stable_sort(notes.begin(), notes.end(), [](const Row& a, const Row& b) {
            if (!a.nextReviewTime || !b.nextReviewTime)
                return a.nextReviewTime.has_value() && !b.nextReviewTime.has_value();
            return *a.nextReviewTime < *b.nextReviewTime;
        });
        return;
    }
    const auto key = [](const Row& r) { return r.updateTime ? r.updateTime : r.createTime; };
    std::stable_sort(notes.begin(), notes.end(), [&](const Row& a, const Row& b) {
        const std::optional<qint64> ka = key(a);
        const std::optional<qint64> kb = key(b);
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        return *ka > *kb;
    });
}

// The folders in the order given, then the notes sorted by sortNotes.
[[nodiscard]] QList<FolderChildKey> shownOrder(const QList<FolderChildKey>& keys, bool byReviewTime);

// Whether `whole` goes on from an order read early, whose first `known`
// keys are the order's and whose rest stand for notes: the cells made for
// the early one stand for the whole one.
[[nodiscard]] bool continuesEarlyOrder(const QList<FolderChildKey>& early, qsizetype known,
                                       const QList<FolderChildKey>& whole);

// The notes due today, against the start of the local day.
[[nodiscard]] qint64 notesDueToday(const QList<FolderChildKey>& keys, qint64 startOfToday);

} // namespace bw
