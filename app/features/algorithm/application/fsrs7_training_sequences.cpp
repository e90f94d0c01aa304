/*
 * Groups log rows by task in a single pass, through one template that serves both row types.
 */
#include "app/features/algorithm/application/fsrs7_training_sequences.h"

#include <QHash>

namespace bw {

namespace {

template <typename Row>
std::vector<Fsrs7TrainingSequence> sequencesOf(const QList<Row>& rows)
{
    std::vector<Fsrs7TrainingSequence> sequences;
    // Holds positions, not pointers, because adding a sequence can move the vector's elements.
    QHash<QString, std::size_t> indexByTask;
    for (const Row& row : rows) {
        // Ratings 3, none, 5, 1 of one task give the entries 3 and 1. The check comes before the
        // lookup, so a task with no usable row gets no sequence at all.
        if (!row.rating || *row.rating < 1 || *row.rating > 4)
            continue;
        auto it = indexByTask.constFind(row.taskId);
        if (it == indexByTask.cend()) {
            it = indexByTask.insert(row.taskId, sequences.size());
            sequences.emplace_back();
        }
        sequences[it.value()].entries.push_back({*row.rating, row.deltaT.value_or(0.0)});
    }
    return sequences;
}

} // namespace

std::vector<Fsrs7TrainingSequence> fsrs7TrainingSequencesFromLog(const QList<Fsrs7ReviewLogRecord>& rows)
{
    return sequencesOf(rows);
}

std::vector<Fsrs7TrainingSequence> fsrs7TrainingSequencesFromLog(const QList<Fsrs7TrainingRow>& rows)
{
    return sequencesOf(rows);
}

} // namespace bw
