#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/features/review/domain/review_plan.h"
#include "platform/json/json.h"

namespace bw {

// Review-plan rows of table `plans`. Which plans exist is the repository's
// decision; this only reads and writes rows. Database failures propagate.
class PlanDao
{
public:
    PlanDao() = delete;

    // Live plans, newest first.
    [[nodiscard]] static QList<ReviewPlan> getAllPlans(const QString& userId);
    // Soft-deleted rows included.
    [[nodiscard]] static std::optional<ReviewPlan> getPlanById(const QString& userId, const QString& planId);
    // The flagged live plan (the older of two), else the oldest live plan.
    [[nodiscard]] static std::optional<ReviewPlan> getDefaultPlan(const QString& userId);
    // The live system plan, stored under the user-prefixed id or the bare one.
    [[nodiscard]] static std::optional<ReviewPlan> getDefaultSm19Plan(const QString& userId);
    [[nodiscard]] static std::optional<ReviewPlan> getDefaultFsrs7Plan(const QString& userId);

    enum class Write { insert, update };
    static void savePlanToDb(const platform::Json& row, Write write);

    // Local only: the flag is not part of the plan's service shape.
    static void setDefaultPlan(const QString& userId, const QString& planId);

    // Stricter than ReviewPlan::fromJson; the row's user id is not read.
    [[nodiscard]] static ReviewPlan planFromRow(const platform::Json& row);
};

} // namespace bw
