#include "app/features/review/domain/review_task_vo.h"
#include "platform/core/time_units.h"

#include <algorithm>
#include <cmath>

namespace bw {

using namespace Qt::StringLiterals;
using platform::field;

double retrievability(std::optional<qint64> lastReviewTime, double stability, qint64 nowMs)
{
    if (!lastReviewTime)
        return 1.0;
    // A review stamped ahead of the system clock (the simulated application
    // clock shifts whole days) would give more than 1; count it as just now.
    const double elapsedDays = std::max(
        0.0, static_cast<double>(nowMs - *lastReviewTime) / static_cast<double>(platform::dayMs));
    if (stability <= 0.0)
        return 0.0;
    return std::exp(-elapsedDays / std::max(stability, 0.001));
}

ReviewTaskVO ReviewTaskVO::fromRow(const platform::Json& row, qint64 nowMs)
{
    platform::requireObject(row);
    ReviewTaskVO vo;
    vo.id = platform::readText(field(row, "id"));
    vo.folderId = platform::readText(field(row, "folder_id")).value_or(QString());
    vo.nextReviewTime = platform::readInteger(field(row, "next_review_time"));
    vo.stability = platform::readNumber(field(row, "stability")).value_or(1.0);
    vo.stabilityFast = platform::readNumber(field(row, "stability_fast"));
    vo.difficulty = platform::readNumber(field(row, "difficulty")).value_or(0.3);
    vo.algorithmType = platform::readInteger(field(row, "algorithm_type")).value_or(1);
    vo.reviewCount = platform::readInteger(field(row, "review_count")).value_or(0);
    vo.lapseCount = platform::readInteger(field(row, "lapse_count")).value_or(0);
    vo.retrievability = bw::retrievability(platform::readInteger(field(row, "last_review_time")), vo.stability, nowMs);
    vo.createTime = platform::readInteger(field(row, "create_time"));
    vo.updateTime = platform::readInteger(field(row, "update_time"));
    vo.noteTitle = platform::readText(field(row, "note_title")).value_or(u"未命名笔记"_s);
    vo.parentFolderId = platform::readText(field(row, "parent_folder_id")).value_or(QString());
    vo.planName = platform::readText(field(row, "plan_name")).value_or(QString());
    return vo;
}

ReviewTaskVO ReviewTaskVO::fromRow(const platform::Json& row)
{
    return fromRow(row, QDateTime::currentMSecsSinceEpoch());
}

} // namespace bw
