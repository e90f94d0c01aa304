/*
 * Reads and writes plan rows through DatabaseService and turns rows into ReviewPlan objects. The
 * lookups filter by user, then pass what they find through firstPlan or plansFromRows to
 * planFromRow, where columns are checked and given defaults. Ids are bound as UTF-8 arguments
 * rather than put into the SQL text. Saving takes a finished JSON row, so the caller must have set
 * its id and user_id.
 */
#include "app/features/review/data/plan_dao.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString plansTable = u"plans"_s;

// The ids without a user prefix. systemPlan adds the prefix itself, so user "u1" is matched by
// "plan_sm19_default" and by "u1_plan_sm19_default".
constexpr const char* sm19BareId = "plan_sm19_default";
constexpr const char* fsrs7BareId = "plan_fsrs7_default";

// The column holds the stages as JSON text. A null, a non-string or an empty text means a plan
// without stages, while text that does not parse to an array throws, so damaged data is not
// mistaken for an empty list.
QList<PlanStages> stagesFromColumn(const Json& value)
{
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return {};
    const std::optional<Json> decoded = platform::parseJson(std::string_view(value.get_ref<const std::string&>()));
    if (!decoded || !decoded->is_array())
        throw platform::JsonReadError("stages");
    QList<PlanStages> stages;
    for (const Json& element : *decoded)
        stages.append(PlanStages::fromJson(element));
    return stages;
}

// One unreadable row throws out of the loop and fails the whole list.
QList<ReviewPlan> plansFromRows(const platform::Rows& rows)
{
    QList<ReviewPlan> plans;
    plans.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows)
        plans.append(PlanDao::planFromRow(row));
    return plans;
}

std::optional<ReviewPlan> firstPlan(const platform::Rows& rows)
{
    if (rows.empty())
        return std::nullopt;
    return PlanDao::planFromRow(rows.front());
}

std::optional<ReviewPlan> systemPlan(const QString& userId, const char* bareId)
{
    const QString bare = QString::fromLatin1(bareId);
    return firstPlan(DatabaseService::query(
        plansTable,
        {.where = u"user_id = ? AND (id = ? OR id = ?) AND delete_time IS NULL"_s,
         .whereArgs = {platform::toUtf8(userId), platform::toUtf8(bare), platform::toUtf8(userId + u'_' + bare)},
         .limit = 1}));
}

} // namespace

ReviewPlan PlanDao::planFromRow(const Json& row)
{
    using platform::field;
    // Checked before the value() call below, which nlohmann json allows on objects only.
    platform::requireObject(row);
    ReviewPlan plan;
    plan.stages = stagesFromColumn(row.value("stages", Json()));
    plan.id = platform::readText(field(row, "id"));
    // Id and name have no default, so a row without either is rejected. The columns further down
    // fall back instead: type "ebbinghaus", not selected, retention 0.9, version 1.
    if (!plan.id)
        throw platform::JsonReadError("id");
    const std::optional<QString> name = platform::readText(field(row, "plan_name"));
    if (!name)
        throw platform::JsonReadError("plan_name");
    plan.planName = *name;
    plan.planType = platform::readText(field(row, "plan_type")).value_or(u"ebbinghaus"_s);
    plan.isSelectedDefault = platform::readInteger(field(row, "is_selected_default")).value_or(0) == 1;
    plan.targetR = platform::readNumber(field(row, "target_r")).value_or(0.9);
    plan.version = platform::readInteger(field(row, "version")).value_or(1);
    plan.createTime = platform::readInteger(field(row, "create_time"));
    plan.updateTime = platform::readInteger(field(row, "update_time"));
    plan.deleteTime = platform::readInteger(field(row, "delete_time"));
    return plan;
}

QList<ReviewPlan> PlanDao::getAllPlans(const QString& userId)
{
    return plansFromRows(DatabaseService::query(plansTable,
                                                {.where = u"user_id = ? AND delete_time IS NULL"_s,
                                                 .whereArgs = {platform::toUtf8(userId)},
                                                 .orderBy = u"create_time DESC"_s}));
}

std::optional<ReviewPlan> PlanDao::getPlanById(const QString& userId, const QString& planId)
{
    // No delete_time filter here, so a caller that needs a live plan must check deleteTime itself.
    return firstPlan(DatabaseService::query(
        plansTable,
        {.where = u"user_id = ? AND id = ?"_s, .whereArgs = {platform::toUtf8(userId), platform::toUtf8(planId)}}));
}

std::optional<ReviewPlan> PlanDao::getDefaultPlan(const QString& userId)
{
    // The flag sorts before the age, so a first row without the flag proves that no live plan of
    // the user has it. ensureSystemPlans relies on this.
    return firstPlan(DatabaseService::query(plansTable,
                                            {.where = u"user_id = ? AND delete_time IS NULL"_s,
                                             .whereArgs = {platform::toUtf8(userId)},
                                             .orderBy = u"is_selected_default DESC, create_time ASC"_s,
                                             .limit = 1}));
}

std::optional<ReviewPlan> PlanDao::getDefaultSm19Plan(const QString& userId)
{
    return systemPlan(userId, sm19BareId);
}

std::optional<ReviewPlan> PlanDao::getDefaultFsrs7Plan(const QString& userId)
{
    return systemPlan(userId, fsrs7BareId);
}

void PlanDao::savePlanToDb(const Json& row, Write write)
{
    // An update finds its row by the id inside the row. Without one the argument is null, and in
    // SQL "id = NULL" matches nothing.
    if (write == Write::insert)
        DatabaseService::insert(plansTable, row);
    else
        DatabaseService::update(plansTable, row, u"id = ?"_s, {row.value("id", Json())});
}

void PlanDao::setDefaultPlan(const QString& userId, const QString& planId)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch(); // the flag is local: system clock
    // Clearing comes before setting: the other way round, the first statement would wipe the flag
    // just set. One transaction keeps readers from finding the user between the two steps. planId
    // must name a row of this user, or the clearing alone takes effect.
    DatabaseService::transaction([&](platform::Transaction& txn) {
        txn.update(plansTable, {{"is_selected_default", 0}, {"update_time", now}},
                   u"user_id = ? AND is_selected_default = 1"_s, {platform::toUtf8(userId)});
        txn.update(plansTable, {{"is_selected_default", 1}, {"update_time", now}}, u"user_id = ? AND id = ?"_s,
                   {platform::toUtf8(userId), platform::toUtf8(planId)});
    });
}

} // namespace bw
