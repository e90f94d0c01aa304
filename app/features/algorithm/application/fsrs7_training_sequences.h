#pragma once

#include <vector>

#include <QList>

#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "app/features/algorithm/data/fsrs7_review_log_record.h"
#include "app/features/algorithm/domain/fsrs7_trainer.h"

namespace bw {

// The trainer's input from a user's log as Fsrs7ReviewLogDao::getAllByUser
// reads it (by task, then time): one sequence per task in the order of each
// task's first row, rows in read order, a missing gap taken as 0. Rows without
// a usable rating (none, or outside 1..4 as another device may send) are left
// out, as the counts leave them out.
[[nodiscard]] std::vector<Fsrs7TrainingSequence> fsrs7TrainingSequencesFromLog(const QList<Fsrs7ReviewLogRecord>& rows);
// The same from the training rows of Fsrs7ReviewLogDao::getTrainingRowsByUser.
[[nodiscard]] std::vector<Fsrs7TrainingSequence> fsrs7TrainingSequencesFromLog(const QList<Fsrs7TrainingRow>& rows);

} // namespace bw
