/*
 * Converts folder and note records to database rows, service payloads and partial updates, and
 * reads them back. One table, folderKeys, gives each field its row key, its service key and its
 * writer: toJson and toServerJson write the whole table in different shapes, while
 * toPartialUpdateJson picks single entries from it. Reading does not use the table, so a new field
 * needs an entry there, a line in fromJson and, to be sent when no fields are named, a line in
 * toPartialUpdateJson.
 */
#include "app/features/notes/domain/folder.h"

#include <array>

#include "app/features/review/domain/review_plan.h"
#include "platform/json/json_shape.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;
using platform::Shape;

namespace {

// The order must follow NoteType, because the enum value is used as the index and the index is
// cast back to the enum: "fill_blank" at 2 is NoteType::fillBlank. A new kind needs its word at
// the same position.
constexpr std::array<const char*, 4> noteTypeWords{"qa", "choice", "fill_blank", "item"};

// qint64 and std::int64_t can be distinct types of the same width, so the cast settles which
// integer type the JSON value is built from.
Json integer(qint64 value)
{
    return Json(static_cast<std::int64_t>(value));
}

// The list travels as JSON text inside a string, not as a nested array. An absent list gives null,
// an empty one the text [].
Json ancestorsValue(const std::optional<QStringList>& ancestors)
{
    return ancestors ? platform::jsonText(Folder::ancestorsText(*ancestors)) : Json(nullptr);
}

// The service key doubles as the field name that partial updates list.
constexpr std::array<platform::ShapeKey<Folder>, 15> folderKeys{{
    {"id", "id", [](const Folder& f, Shape) { return platform::jsonText(f.id); }},
    {"user_id", "userId", [](const Folder& f, Shape) { return platform::jsonText(f.userId); }},
    {"parent_id", "parentId", [](const Folder& f, Shape) { return platform::jsonText(f.parentId); }},
    {"folder_name", "folderName", [](const Folder& f, Shape) { return platform::jsonText(f.folderName); }},
    {"describe", "describe", [](const Folder& f, Shape) { return platform::jsonText(f.describe); }},
    {"level", "level", [](const Folder& f, Shape) { return integer(f.level); }},
    {"type", "type", [](const Folder& f, Shape) { return Json(index(f.type)); }},
    {"note_type", "noteType", [](const Folder& f, Shape) { return platform::jsonText(wireWord(f.noteType)); }},
    {"ancestors", "ancestors", [](const Folder& f, Shape) { return ancestorsValue(f.ancestors); }},
    {"note_amount", "noteAmount", [](const Folder& f, Shape) { return integer(f.noteAmount); }},
    {"child_folder_amount", "childFolderAmount", [](const Folder& f, Shape) { return integer(f.childFolderAmount); }},
    {"version", "version", [](const Folder& f, Shape) { return integer(f.version); }},
    {"create_time", "createTime", [](const Folder& f, Shape) { return platform::jsonInt(f.createTime); }},
    {"update_time", "updateTime", [](const Folder& f, Shape) { return platform::jsonInt(f.updateTime); }},
    {"delete_time", "deleteTime", [](const Folder& f, Shape) { return platform::jsonInt(f.deleteTime); }},
}};

// Matches the service spelling, so "parentId" is found and "parent_id" is not. The start at 2
// relies on id and user_id staying the first two table entries. An unknown name gives null, which
// the caller must check.
const platform::ShapeKey<Folder>* keyOfField(const QString& name)
{
    // "id" and "userId" are not updatable fields.
    for (size_t i = 2; i < folderKeys.size(); ++i) {
        if (name == QLatin1StringView(folderKeys[i].serverKey.data(), qsizetype(folderKeys[i].serverKey.size())))
            return &folderKeys[i];
    }
    return nullptr;
}

// A value that cannot be read as a list leaves the ancestors absent, which stays distinct from an
// empty list.
std::optional<QStringList> readAncestors(const platform::Field& f)
{
    const std::optional<Json> list = platform::readListOrListText(f);
    if (!list)
        return std::nullopt;
    QStringList ids;
    for (const Json& element : *list)
        ids.append(platform::textOf(element));
    return ids;
}

} // namespace

QString wireWord(NoteType type)
{
    return QString::fromLatin1(noteTypeWords[static_cast<size_t>(type)]);
}

// The comparison is exact, so "fillBlank" is not recognised and yields qa; only "fill_blank" gives
// that kind.
NoteType noteTypeFromWire(const QString& word)
{
    for (size_t i = 0; i < noteTypeWords.size(); ++i) {
        if (word == QLatin1StringView(noteTypeWords[i]))
            return static_cast<NoteType>(i);
    }
    return NoteType::qa;
}

NoteType noteTypeFromWire(const platform::Field& f)
{
    return noteTypeFromWire(platform::readAnyText(f).value_or(QString()));
}

QString toString(NoteType type)
{
    switch (type) {
    case NoteType::qa:
        return u"NoteType.qa"_s;
    case NoteType::choice:
        return u"NoteType.choice"_s;
    case NoteType::fillBlank:
        return u"NoteType.fillBlank"_s;
    // Leaves the switch for the final return, so the function has a result on every path.
    case NoteType::item:
        break;
    }
    return u"NoteType.item"_s;
}

// Built on the first call and kept for the program's life, so references to its entries stay
// valid.
const QList<NoteTypeMeta>& noteTypeCatalog()
{
    static const QList<NoteTypeMeta> catalog{
        {NoteType::qa, u"问答"_s, u"问题 + 答案，适合概念与原理记忆"_s, NoteTypeIcon::helpOutline, 0xFF2F71F0},
        {NoteType::choice, u"选择"_s, u"单选题，复习时选择并即时判分"_s, NoteTypeIcon::checklist, 0xFF10B981},
        {NoteType::fillBlank, u"填空"_s, u"挖空回忆，逐空输入答案"_s, NoteTypeIcon::editNote, 0xFFF59E0B},
        {NoteType::item, u"背诵"_s, u"整段背诵项，可附带提示"_s, NoteTypeIcon::menuBook, 0xFF8B5CF6},
    };
    return catalog;
}

const NoteTypeMeta& noteTypeMetaOf(NoteType type)
{
    for (const NoteTypeMeta& meta : noteTypeCatalog()) {
        if (meta.type == type)
            return meta;
    }
    // A kind with no entry gets the first one, which is qa; the catalog must therefore never be
    // empty.
    return noteTypeCatalog().front();
}

QString Folder::ancestorsText(const QStringList& ancestors)
{
    Json list = Json::array();
    for (const QString& id : ancestors)
        list.push_back(platform::toUtf8(id));
    return platform::dumpJson(list);
}

Json Folder::toJson(std::optional<qint64> defaultTime) const
{
    // Works on a copy, so the record keeps its missing times. Each time is filled on its own: with
    // createTime 1000, no updateTime and a default of 5000, the row holds 1000 and 5000.
    Folder filled = *this;
    if (!filled.createTime)
        filled.createTime = defaultTime;
    if (!filled.updateTime)
        filled.updateTime = defaultTime;
    return platform::writeShape<Folder>(filled, folderKeys, Shape::row);
}

Json Folder::toServerJson() const
{
    return platform::writeShape<Folder>(*this, folderKeys, Shape::server);
}

Json Folder::toPartialUpdateJson(const QStringList& changedFields, qint64 now) const
{
    Folder filled = *this; // named times fall back to now
    filled.createTime = createTime.value_or(now);
    filled.updateTime = updateTime.value_or(now);
    Json out = Json::object();
    out["id"] = platform::jsonText(id);
    out["updateTime"] = integer(*filled.updateTime);
    // Named fields are written whatever their value, defaults included. Names the table lookup
    // does not find, "id" and "userId" among them, are skipped silently.
    if (!changedFields.isEmpty()) {
        for (const QString& name : changedFields) {
            if (const auto* key = keyOfField(name))
                out[std::string(key->serverKey)] = key->write(filled, Shape::server);
        }
        return out;
    }
    // With no names given, a default-constructed record is the yardstick. A value equal to its
    // default is left out: level 1 or noteAmount 0 is not sent, so a caller that must send one has
    // to name the field.
    const Folder fresh;
    if (parentId)
        out["parentId"] = platform::jsonText(parentId);
    if (!folderName.isEmpty())
        out["folderName"] = platform::jsonText(folderName);
    if (describe)
        out["describe"] = platform::jsonText(describe);
    if (level != fresh.level)
        out["level"] = integer(level);
    if (type != fresh.type)
        out["type"] = index(type);
    if (noteType != fresh.noteType)
        out["noteType"] = platform::jsonText(wireWord(noteType));
    if (ancestors)
        out["ancestors"] = ancestorsValue(ancestors);
    if (noteAmount != fresh.noteAmount)
        out["noteAmount"] = integer(noteAmount);
    if (childFolderAmount != fresh.childFolderAmount)
        out["childFolderAmount"] = integer(childFolderAmount);
    // Sent even when it equals the default of 1, unlike the compared fields above.
    out["version"] = integer(version);
    // Tests the record's own time, not the filled copy, so a missing creation time is left out
    // here rather than sent as now.
    if (createTime)
        out["createTime"] = integer(*createTime);
    if (deleteTime)
        out["deleteTime"] = integer(*deleteTime);
    return out;
}

Folder Folder::fromJson(const Json& map)
{
    using platform::field;
    using platform::firstPresent;
    platform::requireObject(map);
    Folder f;
    f.id = platform::readAnyText(field(map, "id"));
    f.userId = platform::readAnyText(firstPresent(map, {"user_id", "userId"}));
    f.parentId = platform::readAnyText(firstPresent(map, {"parent_id", "parentId"}));
    // Row spelling first, then the service's, with "name" as the last key tried.
    f.folderName = platform::readText(firstPresent(map, {"folder_name", "folderName", "name"})).value_or(QString());
    f.describe = platform::readText(field(map, "describe"));
    // The fallbacks here and below repeat the struct's defaults: level and version 1, amounts 0.
    f.level = platform::readInteger(field(map, "level")).value_or(1);
    f.type = readContentType(field(map, "type"));
    f.noteType = noteTypeFromWire(firstPresent(map, {"note_type", "noteType"}));
    f.ancestors = readAncestors(field(map, "ancestors"));
    f.noteAmount = platform::readInteger(firstPresent(map, {"note_amount", "noteAmount"})).value_or(0);
    f.childFolderAmount =
        platform::readInteger(firstPresent(map, {"child_folder_amount", "childFolderAmount"})).value_or(0);
    f.version = platform::readInteger(field(map, "version")).value_or(1);
    f.createTime = ReviewPlan::parseDateTime(field(map, "create_time"));
    f.updateTime = ReviewPlan::parseDateTime(field(map, "update_time"));
    f.deleteTime = ReviewPlan::parseDateTime(field(map, "delete_time"));
    return f;
}

// Id, owner, type, note kind, creation time and delete time have no entry in Changes and carry
// over as they are.
Folder Folder::copyWith(const Changes& c) const
{
    Folder f = *this;
    // An empty string counts as given, so the parent can become "" but not absent.
    if (c.parentId)
        f.parentId = c.parentId;
    if (c.folderName)
        f.folderName = *c.folderName;
    if (c.describe)
        f.describe = c.describe;
    if (c.level)
        f.level = *c.level;
    if (c.ancestors)
        f.ancestors = c.ancestors;
    if (c.noteAmount)
        f.noteAmount = *c.noteAmount;
    if (c.childFolderAmount)
        f.childFolderAmount = *c.childFolderAmount;
    if (c.version)
        f.version = *c.version;
    if (c.updateTime)
        f.updateTime = c.updateTime;
    return f;
}

} // namespace bw
