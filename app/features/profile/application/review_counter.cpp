/*
 * Turns the stored JSON counters into the next value to store or into statistics, without touching
 * storage itself. The current day comes in as text; the stored today count holds only while the
 * stored date equals it, whereas total carries on whatever the date.
 */
#include "app/features/profile/application/review_counter.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/core/app_exception.h"

namespace bw {

namespace {

using Json = nlohmann::ordered_json;

// null 0, integers as they are, other numbers truncated, text parsed as a
// decimal integer, anything else 0.
qint64 lenientCount(const Json& map, const char* key)
{
    // The const operator[] must not be used with a missing key, so presence is checked first.
    if (!map.contains(key))
        return 0;
    const Json& v = map[key];
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2.9 gives 2 and -2.9 gives -2; NaN and infinities give 0.
        return std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    if (v.is_string()) {
        bool ok = false;
        // " 12 " gives 12, while "3.5" fails to parse and gives 0.
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QString dateOf(const Json& map)
{
    if (!map.contains("date") || map["date"].is_null())
        return {};
    const Json& d = map["date"];
    // A date that is not a string becomes its JSON text, which never equals a yyyy-MM-dd day, so
    // the today count restarts.
    return QString::fromStdString(d.is_string() ? d.get<std::string>() : d.dump());
}

} // namespace

QString ReviewCounter::key(const QString& userId)
{
    return QStringLiteral("review_stats_") + userId;
}

QString ReviewCounter::dateText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

Json ReviewCounter::incremented(const Json& stored, const QString& today)
{
    qint64 todayCount = 0;
    qint64 total = 0;
    if (!stored.is_null()) {
        if (!stored.is_object())
            throw AppException(QStringLiteral("复习统计格式错误"));
        // From today 4 and total 10, a stored date of yesterday leads to 1 and 11, the current
        // date to 5 and 11.
        todayCount = dateOf(stored) == today ? lenientCount(stored, "today") : 0;
        total = lenientCount(stored, "total");
    }
    return Json{{"today", todayCount + 1}, {"total", total + 1}, {"date", today.toStdString()}};
}

UserStatistics ReviewCounter::statistics(const Json& stored, const QString& today)
{
    if (!stored.is_object())
        return {};
    return UserStatistics{dateOf(stored) == today ? lenientCount(stored, "today") : 0, lenientCount(stored, "total")};
}

} // namespace bw
