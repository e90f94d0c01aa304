// Feeds arbitrary bytes to the record readers (as JSON) and to the card text
// routines (as text). Reads may fail only with JsonReadError; a record that
// was read must survive writing and reading back unchanged.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/folder_plan_task_vo.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/domain/note_text_resolvers.h"
#include "app/features/review/domain/review_plan.h"
#include "app/features/review/domain/review_task.h"
#include "app/features/review/domain/review_task_vo.h"
#include "app/core/journal/sync_item.h"
#include "app/shared/text/local_image_service.h"
#include "app/shared/text/markdown_text_utils.h"
#include "platform/json/json.h"

namespace {

using bw::platform::Json;

// std::abort works in builds with NDEBUG too, where assert would vanish, and the fuzzer records
// the input as a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Swallows JsonReadError alone; any other exception leaves the fuzz entry point and ends the run.
// Each reader gets its own call, since a throw skips the rest of its lambda but must not keep the
// next reader from seeing the same document.
template <typename F>
void tryRead(F read)
{
    try {
        read();
    } catch (const bw::platform::JsonReadError&) {
    }
}

void readRecords(const Json& map)
{
    tryRead([&] {
        const bw::Folder f = bw::Folder::fromJson(map);
        require(bw::Folder::fromJson(f.toJson()) == f);
        (void)f.toServerJson().dump();
        (void)f.toPartialUpdateJson({}, 0).dump();
    });
    tryRead([&] {
        bw::NoteCard c = bw::NoteCard::fromJson(map);
        if (c.extra && c.extra->empty())
            c.extra.reset(); // an empty payload is written as none
        require(bw::NoteCard::fromJson(c.toJson()) == c);
        (void)c.toServerJson().dump();
    });
    tryRead([&] {
        const bw::ReviewPlan p = bw::ReviewPlan::fromJson(map);
        // toJson(1) writes 1 for a missing time, so the row is compared with a copy filled the
        // same way: a plan without createTime reads back with 1, while one holding 7 keeps 7.
        const Json row = p.toJson(1);
        bw::ReviewPlan filled = p;
        filled.createTime = p.createTime.value_or(1);
        filled.updateTime = p.updateTime.value_or(1);
        require(bw::ReviewPlan::fromJson(row) == filled);
    });
    tryRead([&] {
        const bw::ReviewTask t = bw::ReviewTask::fromJson(map);
        require(bw::ReviewTask::fromJson(t.toJson()) == t);
        require(bw::ReviewTask::fromJson(t.toServerJson()) == t);
        (void)t.toString();
    });
    tryRead([&] {
        const bw::SyncItem item = bw::SyncItem::fromJson(map);
        require(bw::SyncItem::fromJson(item.toJson()) == item);
        (void)item.parsedData();
    });
    // These three have no written form to compare, so the results are dropped and only the way
    // they end is tested.
    tryRead([&] { (void)bw::FolderPlanTaskVo::fromRow(map).retrievability(0); });
    tryRead([&] { (void)bw::ReviewTaskVO::fromRow(map, 0); });
    tryRead([&] { (void)bw::PlanStages::fromJson(map); });
}

// Nothing here is wrapped in tryRead: text has no declared failure, so any exception counts as a
// crash.
void readText(const QString& text)
{
    const QString plain = bw::MarkdownTextUtils::toPlainText(text);
    require(plain == plain.trimmed());
    // Having no title is a valid answer; an empty one is not.
    if (const auto title = bw::MarkdownTextUtils::extractTitleLine(text))
        require(!title->isEmpty());
    (void)bw::NoteTitleResolver::fromMarkdown(text);
    // size() counts UTF-16 units, so an emoji outside the basic plane uses two of the 61.
    require(bw::NotePreviewResolver::preview(text).size() <= 61);
    (void)bw::NotePreviewResolver::firstImageUrl(text);
    (void)bw::LocalImageService::decodePathFromMarkdown(text);
    (void)bw::platform::parseIsoDateTime(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The size is passed along because the fuzzer's buffer has no terminating zero. Invalid UTF-8
    // becomes replacement characters, so every input reaches the text routines, while only input
    // that parses reaches the record readers.
    readText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (const auto json = bw::platform::parseJson(bytes)) {
        readRecords(*json);
        (void)bw::platform::dumpJson(*json);
        (void)bw::platform::textOf(*json);
    }
    return 0;
}
