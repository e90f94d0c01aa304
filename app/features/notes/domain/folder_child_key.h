#pragma once

#include <algorithm>
#include <optional>
#include <vector>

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

// The positions of the rows `take` accepts, in sortNotes' order: sorted by
// a small key and the position, as a large folder's rows are slow to move
// about whole.
template <typename Row, typename Take>
[[nodiscard]] std::vector<qsizetype> sortedNotePositions(const QList<Row>& rows, bool byReviewTime, Take take)
{
    struct Place
    {
        bool unknown; // no time: last
        qint64 time;
        qsizetype at;
    };
    std::vector<Place> places;
    places.reserve(std::size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!take(row))
            continue;
        const std::optional<qint64> time = byReviewTime ? row.nextReviewTime
            : row.updateTime                            ? row.updateTime
                                                        : row.createTime;
        places.push_back({!time, time.value_or(0), i});
    }
    std::sort(places.begin(), places.end(), [byReviewTime](const Place& a, const Place& b) {
        if (a.unknown != b.unknown)
            return b.unknown;
        if (a.time != b.time)
            return byReviewTime ? a.time < b.time : a.time > b.time;
        return a.at < b.at;
    });
    std::vector<qsizetype> positions;
    positions.reserve(places.size());
    for (const Place& place : places)
        positions.push_back(place.at);
    return positions;
}

// Notes by next review time (unscheduled last), else by update time (then
// creation time) latest first; equal keys keep their order. Takes any row
// with those three fields.
template <typename Row>
void sortNotes(QList<Row>& notes, bool byReviewTime)
{
    const std::vector<qsizetype> positions = sortedNotePositions(notes, byReviewTime, [](const Row&) { return true; });
    QList<Row> sorted;
    sorted.reserve(notes.size());
    for (const qsizetype at : positions)
        sorted.append(std::move(notes[at]));
    notes = std::move(sorted);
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
