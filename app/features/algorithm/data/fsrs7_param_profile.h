#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "platform/json/json.h"

namespace bw {

// One stored set of FSRS-7 weights (table scheduler_config): the user's global
// profile, or one scoped to a note id (those arrive by synchronisation).
struct Fsrs7ParamProfile
{
    std::optional<QString> id;
    QString userId;
    QString configType = QStringLiteral("FSRS7_WEIGHTS");
    QString scopeType = QStringLiteral("GLOBAL");
    QString scopeId;
    std::vector<double> weights; // any length when read back; only 34 are used
    qint64 reviewCount = 0;
    bool converged = false;
    QString trainerVersion;
    qint64 version = 1;
    std::optional<qint64> createTime; // epoch milliseconds
    std::optional<qint64> updateTime;
    std::optional<qint64> deleteTime;

    [[nodiscard]] static QString globalIdFor(const QString& userId);

    // weightsJson is the text stored and sent for the weights.
    [[nodiscard]] platform::Json toJson(const QString& weightsJson) const;
    [[nodiscard]] platform::Json toServerJson(const QString& weightsJson) const;
    [[nodiscard]] QString weightsJson() const; // compact JSON array of the weights
    // From a row (weights already decoded to a list) or a service map.
    // Throws platform::JsonReadError for a count or version that is not a number.
    [[nodiscard]] static Fsrs7ParamProfile fromJson(const platform::Json& map);
    [[nodiscard]] QString toString() const;

    bool operator==(const Fsrs7ParamProfile&) const = default;
};

inline constexpr const char* fsrs7ConfigType = "FSRS7_WEIGHTS";
inline constexpr const char* fsrs7GlobalScope = "GLOBAL";
inline constexpr const char* fsrs7TrainerVersion = "fsrs_rs_v1";

// The numbers of a JSON list; empty unless it is a list made wholly of
// numbers (a partial list would shift the weight indexes).
[[nodiscard]] std::vector<double> fsrs7NumbersOf(const platform::Json& list);

// The profile date reader, shared with the review log: an integer is epoch
// milliseconds, any other value is read as ISO-8601 text, none when it is not.
[[nodiscard]] std::optional<qint64> fsrs7ParseDateTime(const platform::Field& f);

} // namespace bw
