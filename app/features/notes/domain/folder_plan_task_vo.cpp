/*
 * Builds the browser's view of a folder or note from one row that carries folder, task, plan and
 * card columns. fromRow does the decoding once, including JSON held in text columns and the title
 * and preview made from card text. The other methods derive from the finished fields: how well the
 * note is still remembered, the small key used for ordering, and a text for diagnostics.
 */
#include "app/features/notes/domain/folder_plan_task_vo.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/features/notes/domain/note_text_resolvers.h"
#include "app/features/review/domain/review_task_vo.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::field;
using platform::Json;

namespace {

// Text decoded as a JSON array; none when the column is not text or does not decode.
std::optional<Json> decodedArray(const platform::Field& f)
{
    // The string check must come first, as get_ref throws when the value is of another type.
    if (!f.isPresent() || !f.value->is_string())
        return std::nullopt;
    std::optional<Json> decoded = platform::parseJson(std::string_view(f.value->get_ref<const std::string&>()));
    if (!decoded || !decoded->is_array())
        return std::nullopt;
    return decoded;
}

std::optional<QStringList> readAncestors(const platform::Field& f)
{
    const std::optional<Json> list = decodedArray(f);
    if (!list)
        return std::nullopt;
    QStringList ids;
    for (const Json& element : *list)
        ids.append(platform::textOf(element));
    return ids;
}

QList<PlanStages> readStages(const platform::Field& f)
{
    const std::optional<Json> list = decodedArray(f);
    if (!list)
        return {};
    QList<PlanStages> stages;
    // Stages already appended are dropped too when a later one fails, so a caller sees the whole
    // schedule or none of it.
    try {
        for (const Json& element : *list)
            stages.append(PlanStages::fromJson(element));
    } catch (const platform::JsonReadError&) {
        return {}; // one bad stage empties the list, as for text that does not decode
    }
    return stages;
}

} // namespace

FolderPlanTaskVo FolderPlanTaskVo::fromRow(const Json& row)
{
    using platform::readInteger;
    using platform::readNumber;
    using platform::readText;
    // Throws for a row that is not an object, before any column is read.
    platform::requireObject(row);
    FolderPlanTaskVo vo;
    vo.id = readText(field(row, "id"));
    vo.parentId = readText(field(row, "parent_id"));
    vo.type = readContentType(field(row, "type"));
    vo.ancestors = readAncestors(field(row, "ancestors"));
    vo.noteAmount = readInteger(field(row, "note_amount")).value_or(0);
    vo.childFolderAmount = readInteger(field(row, "child_folder_amount")).value_or(0);
    vo.createTime = readInteger(field(row, "create_time"));
    vo.updateTime = readInteger(field(row, "update_time"));
    vo.taskId = readText(field(row, "task_id"));
    vo.planId = readText(field(row, "plan_id"));
    vo.title = readText(field(row, "title")).value_or(QString());
    // Needs type to be read already. A note whose text yields no title gets the placeholder, while
    // a folder keeps its name as stored, even when empty.
    if (vo.type == ContentType::note)
        vo.title = NoteTitleResolver::fromMarkdown(vo.title).value_or(u"无标题笔记"_s);
    vo.planName = readText(field(row, "plan_name"));
    vo.stages = readStages(field(row, "stages"));
    vo.currentStage = readInteger(field(row, "current_stage")).value_or(0);
    vo.lastReviewTime = readInteger(field(row, "last_review_time"));
    vo.nextReviewTime = readInteger(field(row, "next_review_time"));
    // A row without task values gets algorithm 1, stability 1.0 and difficulty 0.3, so these
    // fields hold usable numbers; stabilityFast stays absent instead.
    vo.algorithmType = readInteger(field(row, "algorithm_type")).value_or(1);
    vo.stability = readNumber(field(row, "stability")).value_or(1.0);
    vo.stabilityFast = readNumber(field(row, "stability_fast"));
    vo.difficulty = readNumber(field(row, "difficulty")).value_or(0.3);
    vo.reviewCount = readInteger(field(row, "review_count")).value_or(0);
    vo.lapseCount = readInteger(field(row, "lapse_count")).value_or(0);
    // The column is a count and only its sign matters: 3 gives true, 0 or a missing value false.
    vo.hasAiCards = readInteger(field(row, "ai_card_count")).value_or(0) > 0;
    vo.preview = NotePreviewResolver::preview(readText(field(row, "preview")).value_or(QString()));
    vo.imageUrl = NotePreviewResolver::firstImageUrl(readText(field(row, "image_content")).value_or(QString()));
    return vo;
}

// Takes the time as a parameter, so several rows can be judged against the same moment.
double FolderPlanTaskVo::retrievability(qint64 nowMs) const
{
    return taskRetrievability(algorithmType, lastReviewTime, stability, stabilityFast, difficulty, nowMs, fsrs7Weights);
}

double FolderPlanTaskVo::retrievability() const
{
    return retrievability(QDateTime::currentMSecsSinceEpoch());
}

FolderChildKey FolderPlanTaskVo::key() const
{
    // Filled by position, so the order must follow FolderChildKey's members. A missing id becomes
    // an empty string, and hasPlan needs both the task id and the plan id.
    return {id.value_or(QString()),
            type,
            createTime,
            updateTime,
            lastReviewTime,
            nextReviewTime,
            taskId.has_value() && planId.has_value()};
}

QString FolderPlanTaskVo::toString() const
{
    // The first call fills %1 to %4 together, then the two single ones fill %5 and %6. A
    // currentStage of 2 with seven stages ends in 2/7.
    return u"FolderPlanTaskVo(id: %1, type: %2, title: %3, planName: %4, currentStage: %5/%6)"_s
        .arg(id.value_or(u"null"_s), bw::toString(type), title, planName.value_or(u"null"_s))
        .arg(currentStage)
        .arg(stages.size());
}

} // namespace bw
