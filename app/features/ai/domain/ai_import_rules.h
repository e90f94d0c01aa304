#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "app/features/ai/domain/generated_item.h"
#include "platform/json/json.h"

namespace bw {

// The rules by which a run turns a request and its items into folders and notes.
class AiImportRules
{
public:
    AiImportRules() = delete;

    // Keys trimmed and lower-cased, only "qa", "choice" and "fill_blank" kept,
    // counts of 0 or less dropped, the rest clamped to 1..50; a repeated key
    // takes the later value at the earlier place. Nothing left (or nothing
    // given): the pending type with 10.
    [[nodiscard]] static NoteTypeCounts normalizeCounts(const std::optional<NoteTypeCounts>& counts,
                                                        const QString& pendingNoteType);
    // "AI分析 MM.dd HH:mm" in the given local time.
    [[nodiscard]] static QString containerName(const QDateTime& localTime);
    // White space runs made one blank and trimmed; past 60 characters cut to
    // 60 and "…" (a surrogate pair is never split); empty gives "AI 生成笔记".
    [[nodiscard]] static QString noteTitleOf(const QString& stem);
    // The card maps {"title", "answer", "cardType", "extra"} of one item.
    [[nodiscard]] static std::vector<platform::Json> cardInputsOf(const GeneratedItem& item);
};

} // namespace bw
