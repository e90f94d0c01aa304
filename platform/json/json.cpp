/*
 * Turns Qt values into JSON and back, with UTF-8 as the common form between QString and Json.
 * Parsing goes through PlainJsonReader and dumping through JsonTextWriter; the QString versions
 * convert and pass on. Reading takes two steps: firstPresent or field finds a value in a map, then
 * a reader turns that Field into an optional or throws JsonReadError. A Field only points into the
 * map, so the map must outlive it and stay unchanged meanwhile. The integer readers and
 * readDateTime share asInt64, which sets what counts as an integer.
 */
#include "platform/json/json.h"
#include "platform/json/json_text_reader.h"
#include "platform/json/json_text_writer.h"
#include "platform/core/time_units.h"

#include <cmath>
#include <limits>

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <nlohmann/json.hpp>

namespace bw::platform {

using namespace Qt::StringLiterals;

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Json jsonText(const QString& text)
{
    return Json(toUtf8(text));
}

Json jsonText(const std::optional<QString>& text)
{
    return text ? jsonText(*text) : Json(nullptr);
}

Json jsonInt(const std::optional<qint64>& value)
{
    return value ? Json(static_cast<std::int64_t>(*value)) : Json(nullptr);
}

Json jsonDouble(const std::optional<double>& value)
{
    // JSON has no NaN or infinity; null is the one honest spelling.
    return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

std::string dumpJsonUtf8(const Json& value)
{
    return JsonTextWriter::dumpOnce(value);
}

QString dumpJson(const Json& value)
{
    return fromUtf8(dumpJsonUtf8(value));
}

namespace {

// Exact as a double, unlike the largest qint64 (2^63 - 1), which would round up to this value;
// hence an exclusive upper bound.
constexpr double twoPow63 = 9223372036854775808.0;

} // namespace

std::optional<Json> parseJson(std::string_view utf8)
{
    // Not the library's parser: dumping or destroying a very deep value
    // recurses once per level, and its maps take a time square in their keys.
    return PlainJsonReader::read(utf8, maxJsonDepth);
}

std::optional<Json> parseJson(const QString& text)
{
    return parseJson(toUtf8(text));
}

// The key is copied, so the error stays valid after the Field or map it came from is gone.
JsonReadError::JsonReadError(std::string_view key)
    : AppException(u"数据格式错误："_s + fromUtf8(key))
    , m_key(fromUtf8(key))
{
}

Field firstPresent(const Json& map, std::initializer_list<std::string_view> keys)
{
    if (!map.is_object())
        return {};
    for (const std::string_view key : keys) {
        const auto it = map.find(key);
        // A null counts as missing, so the search moves on: {"a":null,"b":2} with keys a, b gives
        // b.
        if (it != map.end() && !it->is_null())
            return {key, &*it};
    }
    return {};
}

Field field(const Json& map, std::string_view key)
{
    return firstPresent(map, {key});
}

void requireObject(const Json& value)
{
    // No single key is at fault here, so the error carries "{}" as its key.
    if (!value.is_object())
        throw JsonReadError("{}");
}

QString textOf(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return fromUtf8(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value.get<bool>() ? u"true"_s : u"false"_s;
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // Non-finite values are caught before the dump, which would write them as null.
        if (std::isnan(d))
            return u"NaN"_s;
        if (std::isinf(d))
            return d > 0 ? u"Infinity"_s : u"-Infinity"_s;
        return dumpJson(value);
    }
    default:
        return dumpJson(value);
    }
}

std::optional<QString> readAnyText(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    return textOf(*f.value);
}

std::optional<QString> readText(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    if (!f.value->is_string())
        throw JsonReadError(f.key);
    return fromUtf8(f.value->get_ref<const std::string&>());
}

namespace {

// An integer that fits in 64 signed bits, or none for anything else.
std::optional<qint64> asInt64(const Json& v)
{
    // Must come before the signed test: is_number_integer() is true for unsigned values too, and a
    // value past the signed maximum would wrap to a negative. PlainJsonReader stores every
    // non-negative integer that fits as unsigned, so 5 takes this path.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    return std::nullopt;
}

} // namespace

std::optional<qint64> readInteger(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    // Both 1.0 and 9223372036854775808 give none here, and so throw.
    const auto n = asInt64(*f.value);
    if (!n)
        throw JsonReadError(f.key);
    return n;
}

std::optional<double> readNumber(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    if (!f.value->is_number())
        throw JsonReadError(f.key);
    return f.value->get<double>();
}

std::optional<qint64> readTruncated(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    // Integers are taken whole first; through a double, those past 2^53 could lose their last
    // digits.
    if (const auto n = asInt64(*f.value))
        return n;
    if (!f.value->is_number_float())
        throw JsonReadError(f.key);
    const double t = std::trunc(f.value->get<double>());
    // Casting a double outside the qint64 range is undefined, so the range is checked after
    // truncation: -2.7 gives -2, -2^63 still fits, 2^63 throws.
    if (!std::isfinite(t) || t < -twoPow63 || t >= twoPow63)
        throw JsonReadError(f.key);
    return static_cast<qint64>(t);
}

bool isOneOrTrue(const Field& f)
{
    if (!f.isPresent())
        return false;
    const Json& v = *f.value;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_float())
        return v.get<double>() == 1.0;
    if (const auto n = asInt64(v))
        return *n == 1;
    return false;
}

std::optional<Json> readListOrListText(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    if (f.value->is_array())
        return *f.value;
    // Another kind of value is treated as no list, while text that fails to decode to one is an
    // error.
    if (!f.value->is_string())
        return std::nullopt;
    std::optional<Json> decoded = parseJson(std::string_view(f.value->get_ref<const std::string&>()));
    if (!decoded || !decoded->is_array())
        throw JsonReadError(f.key);
    return decoded;
}

std::optional<qint64> parseIsoDateTime(const QString& text)
{
    // Date, optional time with fraction, optional zone: "Z", ±hh, ±hhmm or ±hh:mm.
    static const QRegularExpression iso(
        uR"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"_s);
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A group that did not take part reads as 0, so a date alone means midnight.
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    QString fraction = m.captured(7);
    // Padding makes the digits a count of milliseconds: "5" becomes "500", "123987" becomes "123".
    fraction = (fraction + u"000"_s).left(3); // floored to the millisecond
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Group 8 is the whole zone, "Z" included; group 9 is the sign, present only with a numeric
    // offset.
    if (m.capturedLength(8) == 0)
        return QDateTime(date, time).toMSecsSinceEpoch(); // local time
    constexpr qint64 msPerDay = dayMs;
    constexpr qint64 unixEpochJulianDay = 2'440'588;
    qint64 ms = (date.toJulianDay() - unixEpochJulianDay) * msPerDay + time.msecsSinceStartOfDay();
    if (m.capturedLength(9) > 0) {
        const qint64 offsetMs = (number(10) * 60LL + number(11)) * 60'000;
        // The offset is how far local time is ahead of UTC, so plus is subtracted:
        // 1970-01-01T08:00+08:00 gives 28800000 - 28800000 = 0.
        ms += m.capturedView(9) == u"-" ? offsetMs : -offsetMs;
    }
    return ms;
}

std::optional<qint64> readDateTime(const Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    // The kind of value decides: the number 20240101 is milliseconds, the text "20240101" is 1
    // January 2024.
    if (const auto n = asInt64(*f.value))
        return n;
    const auto ms = parseIsoDateTime(textOf(*f.value));
    if (!ms)
        throw JsonReadError(f.key);
    return ms;
}

} // namespace bw::platform
