/*
 * Writes folder, plan task and note card rows straight into the local database, so a test can set
 * up exact states, deleted rows included, without going through the repository. Each helper builds
 * a JSON object keyed by column name and passes it to DatabaseService::insert. Rows are tied
 * together by the ids the caller passes; the helpers do not create the folder, note or plan that
 * an id points to.
 */
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "tests/support/local_database_test.h"

namespace bw::test {

// Minimal rows for the notes tables; everything not given takes the column default.
struct FolderRow
{
    std::string id;
    // None is written as an explicit JSON null, not left out of the row; the same holds for
    // ancestors and deleteTime.
    std::optional<std::string> parentId = std::nullopt;
    std::optional<std::string> ancestors = std::nullopt; // JSON text as stored
    int type = 0;
    // Also used for update_time, so a folder starts with both times equal.
    std::int64_t createTime = 1000;
    std::optional<std::int64_t> deleteTime = std::nullopt;
    std::string userId = "u1";
    int level = 1;
};

// The folder name is derived from the id: id "f1" gives "name f1", which lets a test recognise a
// row by its title.
inline void insertFolder(const FolderRow& r)
{
    // The conditionals wrap the value in ordered_json so that both branches have a common type and
    // nullptr becomes a JSON null.
    nlohmann::ordered_json row{{"id", r.id},
                               {"user_id", r.userId},
                               {"folder_name", "name " + r.id},
                               {"parent_id", r.parentId ? nlohmann::ordered_json(*r.parentId) : nullptr},
                               {"ancestors", r.ancestors ? nlohmann::ordered_json(*r.ancestors) : nullptr},
                               {"level", r.level},
                               {"type", r.type},
                               {"create_time", r.createTime},
                               {"update_time", r.createTime},
                               {"delete_time", r.deleteTime ? nlohmann::ordered_json(*r.deleteTime) : nullptr}};
    DatabaseService::insert(QStringLiteral("folders"), row);
}

// The stage is fixed at 2 and create_time at 1000; updateTime varies on its own. As deleteTime
// comes first, a live task with another update time needs std::nullopt passed before it.
inline void insertTask(const std::string& id, const std::string& noteId, const std::string& planId,
                       std::optional<std::int64_t> deleteTime = std::nullopt, std::int64_t updateTime = 1000,
                       const std::string& userId = "u1")
{
    DatabaseService::insert(QStringLiteral("user_plan_task"),
                            {{"id", id},
                             {"user_id", userId},
                             {"plan_id", planId},
                             {"folder_id", noteId},
                             {"current_stage", 2},
                             {"create_time", 1000},
                             {"update_time", updateTime},
                             {"delete_time", deleteTime ? nlohmann::ordered_json(*deleteTime) : nullptr}});
}

// createTime has no default here, so each caller states it; it fills update_time too. The answer
// follows the id: "c1" gives "text c1".
inline void insertCard(const std::string& id, const std::string& noteId, const std::string& cardType,
                       std::int64_t createTime, std::optional<std::int64_t> deleteTime = std::nullopt,
                       const std::string& userId = "u1")
{
    DatabaseService::insert(QStringLiteral("note_cards"),
                            {{"id", id},
                             {"user_id", userId},
                             {"folder_id", noteId},
                             {"card_type", cardType},
                             {"answer", "text " + id},
                             {"create_time", createTime},
                             {"update_time", createTime},
                             {"delete_time", deleteTime ? nlohmann::ordered_json(*deleteTime) : nullptr}});
}

} // namespace bw::test
