/*
 * Parses the sample-data template from JSON into plain structs that the seeding code later writes
 * as rows. DefaultDataTemplate::fromJson reads the version and hands the inner object to
 * TemplateData, which passes its four lists through readObjects and so through the matching
 * element parser. Missing and null scalars fall back to defaults, while a scalar of the wrong kind
 * throws. Inside a list that throw costs just the element, but for the version it reaches the
 * caller.
 */
#include "app/core/seed/default_data_template.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"
#include "platform/json/json_list.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// The template writes null for "not given"; it takes the default like an absent key.
platform::Field given(platform::Field f)
{
    // f is a copy, so clearing its value makes the field look absent to the readers without
    // touching the parsed JSON.
    if (f.isPresent() && f.value->is_null())
        f.value = nullptr;
    return f;
}

platform::Field given(const Json& json, std::string_view key)
{
    return given(platform::field(json, key));
}

QString textOr(const Json& json, std::string_view key, const QString& fallback)
{
    return platform::readText(given(json, key)).value_or(fallback);
}

qint64 intOr(const Json& json, std::string_view key, qint64 fallback)
{
    return platform::readInteger(given(json, key)).value_or(fallback);
}

template <typename T>
QList<T> readObjects(const Json& json, std::string_view key)
{
    const platform::Field f = platform::field(json, key);
    if (!f.isPresent())
        return {};
    QList<T> out;
    if (!f.value->is_array())
        return out;
    for (const Json& element : *f.value) {
        // Anything but an object is passed over before parsing, so [{..}, 5, null] yields at most
        // one entry.
        if (!element.is_object())
            continue;
        try {
            out.append(T::fromJson(element));
        } catch (const platform::JsonReadError&) {
            // A malformed element costs only itself.
        }
    }
    return out;
}

} // namespace

FolderTemplate FolderTemplate::fromJson(const Json& json)
{
    platform::requireObject(json);
    FolderTemplate t;
    t.templateId = textOr(json, "templateId", {});
    t.folderName = textOr(json, "folderName", {});
    t.parentTemplateId = platform::readText(given(json, "parentTemplateId"));
    const platform::Field ancestors = platform::field(json, "ancestors");
    if (ancestors.isPresent() && !ancestors.value->is_null()) {
        // An absent or null list means no ancestors, but another kind rejects the whole folder,
        // which readObjects then leaves out.
        if (!ancestors.value->is_array())
            throw platform::JsonReadError("ancestors");
        for (const Json& a : *ancestors.value) {
            // Nulls and empty ids are dropped, so that no ancestor later turns into a bare user
            // prefix: ["a", null, ""] gives just "a".
            const QString id = a.is_null() ? QString() : platform::textOf(a);
            if (!id.isEmpty())
                t.ancestors.append(id);
        }
    }
    t.describe = textOr(json, "describe", {});
    t.level = intOr(json, "level", 1);
    t.type = intOr(json, "type", 0);
    t.noteType = platform::readText(given(platform::firstPresent(json, {"noteType", "note_type"}))).value_or(u"qa"_s);
    t.noteAmount = intOr(json, "noteAmount", 0);
    t.childFolderAmount = intOr(json, "childFolderAmount", 0);
    return t;
}

NoteCardTemplate NoteCardTemplate::fromJson(const Json& json)
{
    platform::requireObject(json);
    NoteCardTemplate t;
    t.templateId = textOr(json, "templateId", {});
    t.folderTemplateId = textOr(json, "folderTemplateId", {});
    t.title = textOr(json, "title", {});
    t.answer = textOr(json, "answer", {});
    const QString cardType =
        platform::readText(given(platform::firstPresent(json, {"cardType", "card_type"}))).value_or(QString());
    // An empty type counts as not given; a card titled 答案 1 then becomes "answer".
    t.cardType = cardType.isEmpty() ? inferCardType(t.title) : cardType;
    const platform::Field extra = platform::field(json, "extra");
    // An extra of another kind is ignored and stays none; it does not reject the card the way bad
    // stages reject a plan.
    if (extra.isPresent() && extra.value->is_object())
        t.extra = platform::dumpJson(*extra.value);
    return t;
}

PlanTemplate PlanTemplate::fromJson(const Json& json)
{
    platform::requireObject(json);
    PlanTemplate t;
    t.templateId = textOr(json, "templateId", {});
    t.planName = textOr(json, "planName", {});
    const platform::Field stages = platform::field(json, "stages");
    // Absent or null stages keep the struct's default "[]", so the column still gets valid JSON
    // text.
    if (stages.isPresent() && !stages.value->is_null()) {
        if (!stages.value->is_array())
            throw platform::JsonReadError("stages");
        t.stages = jsonEncodeStages(*stages.value);
    }
    t.planType = textOr(json, "planType", u"ebbinghaus"_s);
    t.targetR = platform::readNumber(given(json, "targetR")).value_or(0.9);
    return t;
}

PlanTaskTemplate PlanTaskTemplate::fromJson(const Json& json)
{
    platform::requireObject(json);
    PlanTaskTemplate t;
    t.templateId = textOr(json, "templateId", {});
    t.planTemplateId = textOr(json, "planTemplateId", {});
    t.folderTemplateId = textOr(json, "folderTemplateId", {});
    t.currentStage = intOr(json, "currentStage", 0);
    t.nextReviewDelayDays = intOr(json, "nextReviewDelayDays", 1);
    return t;
}

TemplateData TemplateData::fromJson(const Json& json)
{
    TemplateData d;
    d.folders = readObjects<FolderTemplate>(json, "folders");
    d.noteCards = readObjects<NoteCardTemplate>(json, "noteCards");
    d.plans = readObjects<PlanTemplate>(json, "plans");
    d.planTasks = readObjects<PlanTaskTemplate>(json, "planTasks");
    return d;
}

QStringList TemplateData::allTemplateIds() const
{
    QStringList ids;
    for (const auto& f : folders)
        ids.append(f.templateId);
    for (const auto& c : noteCards)
        ids.append(c.templateId);
    for (const auto& p : plans)
        ids.append(p.templateId);
    for (const auto& t : planTasks)
        ids.append(t.templateId);
    // These are the bare template ids, without the user prefix. An id found in two lists appears
    // once, at its first place.
    ids.removeDuplicates();
    return ids;
}

DefaultDataTemplate DefaultDataTemplate::fromJson(const Json& json)
{
    platform::requireObject(json);
    DefaultDataTemplate t;
    // A missing version reads as 0, which ensureDefaultDataForUser never accepts as up to date.
    t.version = intOr(json, "version", 0);
    const platform::Field data = platform::field(json, "template");
    // With no object here data stays none, and the seeding code treats that like a failed fetch.
    if (data.isPresent() && data.value->is_object())
        t.data = TemplateData::fromJson(*data.value);
    return t;
}

QString jsonEncodeStages(const Json& stages)
{
    // Starts as an explicit array, because a default Json is null and would be written as "null"
    // when no stage qualifies.
    Json out = Json::array();
    if (stages.is_array()) {
        for (const Json& stage : stages) {
            // Entries that are not objects are dropped: [1, {"day":2}] becomes [{"day":2}].
            if (stage.is_object())
                out.push_back(stage);
        }
    }
    // Ordered JSON keeps each stage's keys in the order they came.
    return platform::dumpJson(out);
}

QString inferCardType(const QString& title)
{
    // The first match wins, so a title holding both words is a question.
    if (title.contains(u"问题"_s))
        return u"question"_s;
    if (title.contains(u"答案"_s))
        return u"answer"_s;
    return u"supplement"_s;
}

} // namespace bw
