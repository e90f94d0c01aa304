/*
 * Converts review plans and their stages to and from JSON. Both writers go through `writePlan` and
 * one key table, which pairs each row key with its service key, so a new field needs an entry
 * there and a matching read in `ReviewPlan::fromJson`. The stage list is nested as JSON text
 * inside the plan, and the reader takes it either as that text or as a real list.
 */
#include "app/features/review/domain/review_plan.h"

#include <array>

#include <QDateTime>
#include <QHashFunctions>

#include "platform/json/json_shape.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::Shape;

Json PlanStages::toJson() const
{
    Json out = Json::object();
    out["value"] = static_cast<std::int64_t>(value);
    out["unit"] = platform::toUtf8(unit);
    return out;
}

// The unit is not checked here: `stageDueTime` counts an empty or unknown one in days.
PlanStages PlanStages::fromJson(const Json& map)
{
    platform::requireObject(map);
    PlanStages stage;
    stage.value = platform::readInteger(platform::field(map, "value")).value_or(0);
    stage.unit = platform::readText(platform::field(map, "unit")).value_or(QString());
    return stage;
}

QString PlanStages::toString() const
{
    // The unit goes in last, so a percent sign in it is not taken for a placeholder.
    return u"PlanStages(value: %1, unit: %2)"_s.arg(value).arg(unit);
}

// Covers the same fields as the defaulted equality, which equal stages need to get equal hashes.
size_t qHash(const PlanStages& stage, size_t seed) noexcept
{
    return qHashMulti(seed, stage.value, stage.unit);
}

// The match is exact and case-sensitive. A plan read without a type becomes "ebbinghaus" and so is
// not a system plan.
bool ReviewPlan::isSystemPlan() const
{
    return planType == u"sm19"_s || planType == u"fsrs7"_s;
}

QString ReviewPlan::stagesText(const QList<PlanStages>& stages)
{
    // Starting from an array keeps a plan without stages an empty list in the text instead of
    // null.
    Json list = Json::array();
    for (const PlanStages& stage : stages)
        list.push_back(stage.toJson());
    return platform::dumpJson(list);
}

namespace {

// The writers' `now` travels through the record: the key table holds plain
// function pointers, so the plan is copied with its times filled in.
constexpr std::array<platform::ShapeKey<ReviewPlan>, 11> planKeys{{
    {"id", "id", [](const ReviewPlan& p, Shape) { return platform::jsonText(p.id); }},
    {"user_id", "userId", [](const ReviewPlan& p, Shape) { return platform::jsonText(p.userId); }},
    {"plan_name", "planName", [](const ReviewPlan& p, Shape) { return platform::jsonText(p.planName); }},
    {"stages", "stages",
     [](const ReviewPlan& p, Shape) { return platform::jsonText(ReviewPlan::stagesText(p.stages)); }},
    {"plan_type", "planType", [](const ReviewPlan& p, Shape) { return platform::jsonText(p.planType); }},
    {"is_selected_default", "", [](const ReviewPlan& p, Shape) { return Json(p.isSelectedDefault ? 1 : 0); }},
    {"target_r", "targetR", [](const ReviewPlan& p, Shape) { return platform::jsonDouble(p.targetR); }},
    {"version", "version", [](const ReviewPlan& p, Shape) { return Json(static_cast<std::int64_t>(p.version)); }},
    {"create_time", "createTime", [](const ReviewPlan& p, Shape) { return platform::jsonInt(p.createTime); }},
    {"update_time", "updateTime", [](const ReviewPlan& p, Shape) { return platform::jsonInt(p.updateTime); }},
    {"delete_time", "deleteTime", [](const ReviewPlan& p, Shape) { return platform::jsonInt(p.deleteTime); }},
}};

// Takes the plan by value, so the filled-in times reach only the JSON and the caller's plan still
// lacks them. Writing that plan again with another `now` gives other times; pass the same `now`
// where a row and a payload must agree.
Json writePlan(ReviewPlan plan, qint64 now, Shape shape)
{
    if (!plan.createTime)
        plan.createTime = now;
    if (!plan.updateTime)
        plan.updateTime = now;
    return platform::writeShape<ReviewPlan>(plan, planKeys, shape);
}

QList<PlanStages> readStages(const platform::Field& f)
{
    QList<PlanStages> stages;
    if (const std::optional<Json> list = platform::readListOrListText(f)) {
        for (const Json& element : *list)
            stages.append(PlanStages::fromJson(element)); // a non-map element fails the read
    }
    return stages;
}

} // namespace

Json ReviewPlan::toJson(qint64 now) const
{
    return writePlan(*this, now, Shape::row);
}

Json ReviewPlan::toServerJson(qint64 now) const
{
    return writePlan(*this, now, Shape::server);
}

// Reads the clock on each call, so a plan without times may get different ones here and in
// `toServerJson()`.
Json ReviewPlan::toJson() const
{
    return toJson(QDateTime::currentMSecsSinceEpoch());
}

Json ReviewPlan::toServerJson() const
{
    return toServerJson(QDateTime::currentMSecsSinceEpoch());
}

std::optional<qint64> ReviewPlan::parseDateTime(const platform::Field& f)
{
    return platform::readDateTime(f);
}

// Takes rows and payloads alike by looking for both spellings of a key. Missing times stay empty
// here and are filled in only on writing.
ReviewPlan ReviewPlan::fromJson(const Json& map)
{
    using platform::field;
    using platform::firstPresent;
    platform::requireObject(map);
    ReviewPlan p;
    p.id = platform::readAnyText(field(map, "id"));
    p.userId = platform::readAnyText(firstPresent(map, {"user_id", "userId"}));
    p.planName = platform::readText(firstPresent(map, {"plan_name", "planName"})).value_or(QString());
    p.stages = readStages(field(map, "stages"));
    p.planType = platform::readText(firstPresent(map, {"plan_type", "planType"})).value_or(u"ebbinghaus"_s);
    // A payload from `toServerJson` has neither of these keys, so the default flag does not
    // survive that round trip.
    p.isSelectedDefault = platform::isOneOrTrue(firstPresent(map, {"is_selected_default", "isDefault"}));
    p.targetR = platform::readNumber(firstPresent(map, {"target_r", "targetR"})).value_or(0.9);
    p.version = platform::readInteger(field(map, "version")).value_or(1);
    p.createTime = parseDateTime(firstPresent(map, {"create_time", "createTime"}));
    p.updateTime = parseDateTime(firstPresent(map, {"update_time", "updateTime"}));
    p.deleteTime = parseDateTime(firstPresent(map, {"delete_time", "deleteTime"}));
    return p;
}

} // namespace bw
