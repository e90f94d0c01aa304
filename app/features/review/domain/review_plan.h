#pragma once

#include <cstddef>
#include <optional>

#include <QList>
#include <QString>
#include <QtGlobal>

#include "platform/json/json.h"

namespace bw {

// One fixed stage of a plan: `value` steps of `unit` ("minute", "hour",
// "day", "week" or "month").
struct PlanStages
{
    qint64 value = 0;
    QString unit;

    [[nodiscard]] platform::Json toJson() const; // {"value":…,"unit":…}
    // "value" must be an integer (0 when absent), "unit" text ("" when absent).
    [[nodiscard]] static PlanStages fromJson(const platform::Json& map);
    [[nodiscard]] QString toString() const; // diagnostics

    bool operator==(const PlanStages&) const = default;
};

[[nodiscard]] size_t qHash(const PlanStages& stage, size_t seed = 0) noexcept;

// A review plan (table `plans`): fixed stages, or one of the system plans
// scheduled by SM-19 or FSRS-7.
struct ReviewPlan
{
    std::optional<QString> id;
    std::optional<QString> userId;
    QString planName;
    QList<PlanStages> stages;
    QString planType = QStringLiteral("ebbinghaus");
    bool isSelectedDefault = false;
    double targetR = 0.9;
    qint64 version = 1;
    std::optional<qint64> createTime; // epoch milliseconds
    std::optional<qint64> updateTime;
    std::optional<qint64> deleteTime;

    [[nodiscard]] bool isSystemPlan() const; // by type: "sm19" or "fsrs7"

    // Both writers put `now` (system clock, epoch ms) in for a missing
    // creation or update time; the service payload carries no default flag.
    [[nodiscard]] platform::Json toJson(qint64 now) const;
    [[nodiscard]] platform::Json toServerJson(qint64 now) const;
    [[nodiscard]] platform::Json toJson() const; // now from the system clock
    [[nodiscard]] platform::Json toServerJson() const;

    // A plan from a row or a payload; throws platform::JsonReadError.
    [[nodiscard]] static ReviewPlan fromJson(const platform::Json& map);

    // The date reader shared by the record readers: integer epoch ms, or
    // ISO-8601 text (local time without a zone); none when absent.
    [[nodiscard]] static std::optional<qint64> parseDateTime(const platform::Field& f);

    // Compact JSON text of a stage list, as stored and sent.
    [[nodiscard]] static QString stagesText(const QList<PlanStages>& stages);

    bool operator==(const ReviewPlan&) const = default;
};

} // namespace bw
