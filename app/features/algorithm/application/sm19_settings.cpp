/*
 * Reads two numeric settings that may be stored as numbers or as text, and falls back to a default
 * when the value is absent, unreadable or not a number. Nothing is cached, so each call sees the
 * current storage.
 */
#include "app/features/algorithm/application/sm19_settings.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/utils/sm19/sm19_algorithm.h"
#include "platform/json/json.h"
#include "platform/numeric/numeric.h"

namespace bw {

namespace {

constexpr double defaultRetentionK = 4.0;
constexpr double minRetentionK = 0.3;
constexpr double defaultInitialStability = 3.0;

// The stored value, or null when there is none or it cannot be read.
platform::Json readSetting(const StorageService& storage, const char* key)
{
    try {
        return storage.get(QString::fromLatin1(key));
    } catch (const std::exception&) {
        // A failed read looks like a missing setting to both callers, which then use their
        // defaults.
        return nullptr;
    }
}

} // namespace

double Sm19Settings::retentionK(const StorageService& storage)
{
    const platform::Json v = readSetting(storage, "retention_k");
    if (v.is_null())
        return defaultRetentionK;
    double k = defaultRetentionK;
    // Anything but a JSON float goes through its text form: the text " 2.5 " gives 2.5, and "abc"
    // gives 4.0.
    if (v.is_number_float()) {
        k = v.get<double>();
    } else {
        bool ok = false;
        const double parsed = platform::textOf(v).trimmed().toDouble(&ok);
        k = ok ? parsed : defaultRetentionK;
    }
    if (!std::isfinite(k))
        k = defaultRetentionK;
    // The default is also the upper bound: 9 becomes 4.0, 0.1 becomes 0.3, and 2.5 stays.
    return platform::nanClamp(k, minRetentionK, defaultRetentionK);
}

double Sm19Settings::initialStability(const StorageService& storage)
{
    const platform::Json v = readSetting(storage, "wm_test_latest_score");
    if (v.is_null())
        return defaultInitialStability;
    bool ok = false;
    // Only whole numbers parse, so the text "85.5" gives the default stability.
    const int score = platform::textOf(v).trimmed().toInt(&ok);
    return ok ? WmScoreUtil::scoreToInitialStability(score) : defaultInitialStability;
}

} // namespace bw
