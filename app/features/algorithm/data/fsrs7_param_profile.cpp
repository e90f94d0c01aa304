/*
 * Converts a weight profile between its struct, its database row and its server JSON. Both written
 * forms come from one key table, where the shape picks the key name and, for converged, the form
 * of the value. Reading accepts both spellings of a key and fills in defaults for absent fields.
 * Weights are not symmetrical: they are written as JSON text but read only from a real list, so a
 * stored row has to be decoded first, as Fsrs7ParamDao does.
 */
#include "app/features/algorithm/data/fsrs7_param_profile.h"

#include <array>
#include <cstdint>

#include "platform/json/json_shape.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::Shape;

namespace {

// Holds references only, so it must not outlive the profile and the text it was made from. The
// writers below build it as a temporary for a single call.
struct ShapeInput
{
    const Fsrs7ParamProfile& profile;
    const QString& weightsJson;
};

// qint64 and std::int64_t can be different types of the same width; the cast settles which one
// Json receives.
Json integer(qint64 value)
{
    return Json(static_cast<std::int64_t>(value));
}

// The first name is the row's column, the second the server's key. A new field needs an entry
// here, a read in fromJson and a larger array size; a size above the number of entries would
// compile and leave empty ones at the end.
constexpr std::array<platform::ShapeKey<ShapeInput>, 13> profileKeys{{
    {"id", "id", [](const ShapeInput& p, Shape) { return platform::jsonText(p.profile.id); }},
    {"user_id", "userId", [](const ShapeInput& p, Shape) { return platform::jsonText(p.profile.userId); }},
    {"config_type", "configType", [](const ShapeInput& p, Shape) { return platform::jsonText(p.profile.configType); }},
    {"scope_type", "scopeType", [](const ShapeInput& p, Shape) { return platform::jsonText(p.profile.scopeType); }},
    {"scope_id", "scopeId", [](const ShapeInput& p, Shape) { return platform::jsonText(p.profile.scopeId); }},
    {"weights", "weights", [](const ShapeInput& p, Shape) { return platform::jsonText(p.weightsJson); }},
    {"review_count", "reviewCount", [](const ShapeInput& p, Shape) { return integer(p.profile.reviewCount); }},
    {"converged", "converged",
     [](const ShapeInput& p, Shape s) {
         // A row holds 1 or 0, the server form true or false. fromJson reads the field through
         // isOneOrTrue, which covers both.
         return s == Shape::row ? Json(p.profile.converged ? 1 : 0) : Json(p.profile.converged);
     }},
    {"trainer_version", "trainerVersion",
     [](const ShapeInput& p, Shape) { return platform::jsonText(p.profile.trainerVersion); }},
    {"version", "version", [](const ShapeInput& p, Shape) { return integer(p.profile.version); }},
    {"create_time", "createTime", [](const ShapeInput& p, Shape) { return platform::jsonInt(p.profile.createTime); }},
    {"update_time", "updateTime", [](const ShapeInput& p, Shape) { return platform::jsonInt(p.profile.updateTime); }},
    {"delete_time", "deleteTime", [](const ShapeInput& p, Shape) { return platform::jsonInt(p.profile.deleteTime); }},
}};

QString text(const std::optional<QString>& v)
{
    return v.value_or(u"null"_s);
}

} // namespace

std::vector<double> fsrs7NumbersOf(const Json& list)
{
    std::vector<double> out;
    if (!list.is_array())
        return out;
    out.reserve(list.size());
    for (const Json& element : list) {
        // One element that is not a number discards the whole list. Skipping just that element
        // would move later weights to the wrong position: [0.4, "x", 1.2] gives an empty vector,
        // not 0.4 and 1.2.
        if (!element.is_number())
            return {};
        out.push_back(element.get<double>());
    }
    return out;
}

std::optional<qint64> fsrs7ParseDateTime(const platform::Field& f)
{
    if (!f.isPresent())
        return std::nullopt;
    // An integer is passed on unchanged, and any other present value is parsed as ISO date text.
    // An absent field gives no time, which for delete_time means a live profile.
    if (f.value->is_number_integer())
        return f.value->get<std::int64_t>();
    return platform::parseIsoDateTime(platform::textOf(*f.value));
}

QString Fsrs7ParamProfile::globalIdFor(const QString& userId)
{
    // The id depends on the user alone, so saving under it again replaces the same row. User "u1"
    // gives "u1_fsrs7_global".
    return userId + u"_fsrs7_global"_s;
}

Json Fsrs7ParamProfile::toJson(const QString& weightsJsonText) const
{
    // The text is written as given and not compared with the weights member, so the caller should
    // pass weightsJson() of this same profile.
    return platform::writeShape<ShapeInput>({*this, weightsJsonText}, profileKeys, Shape::row);
}

Json Fsrs7ParamProfile::toServerJson(const QString& weightsJsonText) const
{
    return platform::writeShape<ShapeInput>({*this, weightsJsonText}, profileKeys, Shape::server);
}

QString Fsrs7ParamProfile::weightsJson() const
{
    // Starting from an explicit array makes empty weights come out as [] and not as null.
    Json list = Json::array();
    for (const double w : weights)
        list.push_back(w);
    return platform::dumpJson(list);
}

Fsrs7ParamProfile Fsrs7ParamProfile::fromJson(const Json& map)
{
    using platform::field;
    using platform::firstPresent;
    platform::requireObject(map);
    Fsrs7ParamProfile p;
    p.id = platform::readAnyText(field(map, "id"));
    // The row spelling is listed before the server spelling, so it wins when a map has both.
    p.userId = platform::readAnyText(firstPresent(map, {"user_id", "userId"})).value_or(QString());
    p.configType = platform::readAnyText(firstPresent(map, {"config_type", "configType"})).value_or(u"FSRS7_WEIGHTS"_s);
    p.scopeType = platform::readAnyText(firstPresent(map, {"scope_type", "scopeType"})).value_or(u"GLOBAL"_s);
    p.scopeId = platform::readAnyText(firstPresent(map, {"scope_id", "scopeId"})).value_or(QString());
    const platform::Field weights = field(map, "weights");
    // JSON text is not decoded here; it gives empty weights, just as a missing key does.
    p.weights = weights.isPresent() ? fsrs7NumbersOf(*weights.value) : std::vector<double>{};
    p.reviewCount = platform::readTruncated(firstPresent(map, {"review_count", "reviewCount"})).value_or(0);
    p.converged = platform::isOneOrTrue(field(map, "converged"));
    p.trainerVersion =
        platform::readAnyText(firstPresent(map, {"trainer_version", "trainerVersion"})).value_or(QString());
    p.version = platform::readTruncated(field(map, "version")).value_or(1);
    p.createTime = fsrs7ParseDateTime(firstPresent(map, {"create_time", "createTime"}));
    p.updateTime = fsrs7ParseDateTime(firstPresent(map, {"update_time", "updateTime"}));
    p.deleteTime = fsrs7ParseDateTime(firstPresent(map, {"delete_time", "deleteTime"}));
    return p;
}

QString Fsrs7ParamProfile::toString() const
{
    // The arguments are passed in one call, so a "%1" inside a scope id is printed as it stands
    // and not taken for a placeholder.
    return u"Fsrs7ParamProfile(id: %1, scope: %2/%3, weights: %4项, reviewCount: %5, converged: %6, trainer: %7)"_s.arg(
        text(id), scopeType, scopeId, QString::number(weights.size()), QString::number(reviewCount),
        converged ? u"true"_s : u"false"_s, trainerVersion);
}

} // namespace bw
