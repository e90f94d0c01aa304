#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/enum/content_type.h"
#include "platform/json/json.h"

namespace bw {

// The kind of a note, in wire order.
enum class NoteType { qa, choice, fillBlank, item };

[[nodiscard]] QString wireWord(NoteType type); // "qa", "choice", "fill_blank", "item"
// The kind whose wire word equals the value's text; qa for anything else.
[[nodiscard]] NoteType noteTypeFromWire(const QString& word);
[[nodiscard]] NoteType noteTypeFromWire(const platform::Field& f);
[[nodiscard]] QString toString(NoteType type); // "NoteType.fillBlank", …

enum class NoteTypeIcon { helpOutline, checklist, editNote, menuBook };

// One entry of the note-kind catalog the screens show.
struct NoteTypeMeta
{
    NoteType type;
    QString label;
    QString description;
    NoteTypeIcon icon;
    quint32 color; // 0xAARRGGBB
};

[[nodiscard]] const QList<NoteTypeMeta>& noteTypeCatalog();
[[nodiscard]] const NoteTypeMeta& noteTypeMetaOf(NoteType type);

// One record for folders and notes (table `folders`).
struct Folder
{
    std::optional<QString> id;
    std::optional<QString> userId;
    std::optional<QString> parentId; // absent at top level (rows may hold "")
    QString folderName;              // a note's title text, may carry card Markdown
    std::optional<QString> describe;
    qint64 level = 1;
    ContentType type = ContentType::folder;
    NoteType noteType = NoteType::qa;
    std::optional<QStringList> ancestors; // ids from the root down to the parent
    qint64 noteAmount = 0;
    qint64 childFolderAmount = 0;
    qint64 version = 1;
    std::optional<qint64> createTime; // epoch milliseconds
    std::optional<qint64> updateTime;
    std::optional<qint64> deleteTime;

    // The row; `defaultTime` fills a missing creation and update time
    // (never the delete time). Without it those are null.
    [[nodiscard]] platform::Json toJson(std::optional<qint64> defaultTime = std::nullopt) const;
    [[nodiscard]] platform::Json toServerJson() const;
    // The body of a partial update: "id", "updateTime", then the named
    // fields (by field name) or, with none named, what differs from a new record.
    [[nodiscard]] platform::Json toPartialUpdateJson(const QStringList& changedFields, qint64 now) const;
    // A record from a row or a payload; throws platform::JsonReadError.
    // Times are read only under the row keys.
    [[nodiscard]] static Folder fromJson(const platform::Json& map);

    struct Changes
    {
        std::optional<QString> parentId = {};
        std::optional<QString> folderName = {};
        std::optional<QString> describe = {};
        std::optional<qint64> level = {};
        std::optional<QStringList> ancestors = {};
        std::optional<qint64> noteAmount = {};
        std::optional<qint64> childFolderAmount = {};
        std::optional<qint64> version = {};
        std::optional<qint64> updateTime = {};
    };
    // A changed copy; a field not given stays, and none can be cleared.
    [[nodiscard]] Folder copyWith(const Changes& c) const;

    // Compact JSON text of an id list, as stored and sent.
    [[nodiscard]] static QString ancestorsText(const QStringList& ancestors);

    bool operator==(const Folder&) const = default;
};

} // namespace bw
