#pragma once

#include <QDate>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "app/core/session/user.h"

namespace bw {

// The per-user review counters stored under "review_stats_" + user id:
// {"today", "total", "date" (local yyyy-MM-dd of the last counted review)}.
class ReviewCounter
{
public:
    ReviewCounter() = delete;

    [[nodiscard]] static QString key(const QString& userId);
    [[nodiscard]] static QString dateText(const QDate& day);
    // The stored value after one more review on `today`; raises when the
    // stored value is neither absent nor an object.
    [[nodiscard]] static nlohmann::ordered_json incremented(const nlohmann::ordered_json& stored, const QString& today);
    // Zero counters for anything unreadable.
    [[nodiscard]] static UserStatistics statistics(const nlohmann::ordered_json& stored, const QString& today);
};

} // namespace bw
