// Folders, notes and their cards: the direct writes of the notes data, kept
// in the one store the sync exchanges read.
#include <set>

#include "tests/support/fake_service/fake_direct_write.h"
#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

const std::string folderType = "FOLDER";
const std::string cardType = "CARD";

// The body becomes the folder's whole state, so fields it leaves out are not kept from an earlier
// one. The reply returns the stored form, with the owner and update time filled in.
FakeReply createFolder(FakeServiceState& state, const FakeRequest& request)
{
    if (!hasTextId(request.body))
        return envelopeError(400, "参数错误");
    FakeDirectWrites writes(state, request);
    const std::string id = request.body["id"].get<std::string>();
    if (writes.heldByAnother(folderType, id))
        return httpError(403, "无权操作该文件夹");
    Json stored = ownedBy(request.body, request, writes.now());
    writes.put(folderType, id, stored);
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(stored);
}

FakeReply updateFolderPartial(FakeServiceState& state, const FakeRequest& request)
{
    if (!hasTextId(request.body))
        return envelopeError(400, "参数错误");
    FakeDirectWrites writes(state, request);
    const std::string id = request.body["id"].get<std::string>();
    const Json* held = writes.held(folderType, id);
    if (!held)
        return envelopeError(404, "文件夹不存在");
    // Work on a copy, since held points into the store and nothing may change there before commit.
    // Merging is by top-level key: a held level 1 survives a body with only id and folderName, a
    // nested value is replaced whole, and a null is stored as null.
    Json merged = *held;
    for (const auto& [key, value] : request.body.items())
        merged[key] = value;
    writes.put(folderType, id, merged);
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(merged);
}

// A folder or note goes with its cards and tasks, as on every device.
FakeReply batchDeleteFolders(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "参数错误");
    FakeDirectWrites writes(state, request);
    // isDeleted looks at the store and not at the queue, so an id sent twice is queued twice; the
    // set still counts it once. With only "a" held, ["a","a","x"] gives a deletedCount of 1.
    std::set<std::string> deleted;
    for (const Json& id : request.body) {
        if (!id.is_string() || writes.isDeleted(folderType, id.get<std::string>()))
            continue;
        const Json* held = writes.held(folderType, id.get<std::string>());
        if (!held)
            continue;
        Json gone = *held;
        gone["deleteTime"] = writes.now();
        writes.remove(folderType, id.get<std::string>(), std::move(gone));
        deleted.insert(id.get<std::string>());
    }
    // This pass only queues deletions and leaves the entities map unchanged while it is being
    // walked. Cards and tasks are matched by their folderId, and one without a folderId reads as
    // "", which matches no folder unless that id was deleted above.
    for (const auto& [key, e] : writes.account().entities) {
        if ((e.type != cardType && e.type != "TASK") || e.deleted)
            continue;
        if (deleted.contains(e.data.value("folderId", std::string()))) {
            Json gone = e.data;
            gone["deleteTime"] = writes.now();
            writes.remove(e.type, e.id, std::move(gone));
        }
    }
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(Json{{"deletedCount", deleted.size()}});
}

// An item without a usable id is skipped, but one unknown folder refuses the whole request: the
// return comes before commit, so moves queued earlier in the loop are dropped with the writes
// object.
FakeReply batchUpdateFolderPath(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "参数错误");
    FakeDirectWrites writes(state, request);
    std::int64_t updated = 0;
    for (const Json& u : request.body) {
        if (!hasTextId(u))
            continue;
        const std::string id = u["id"].get<std::string>();
        const Json* held = writes.held(folderType, id);
        // A row the service has not got yet travels whole with the next exchange.
        if (!held)
            return envelopeError(404, "文件夹不存在");
        Json moved = *held;
        if (u.contains("parentId"))
            moved["parentId"] = u["parentId"];
        // Unlike parentId, which keeps its held value when absent, ancestors falls back to null
        // and level to 1, so a caller has to send both with each move. The time arrives as
        // update_time and is stored as updateTime: {"id":"n","update_time":5} gives ancestors
        // null, level 1 and updateTime 5.
        moved["ancestors"] = u.value("ancestors", Json());
        moved["level"] = u.value("level", Json(1));
        moved["updateTime"] = u.value("update_time", Json(writes.now()));
        writes.put(folderType, id, std::move(moved));
        ++updated;
    }
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(updated);
}

// A card without an id or one held by another user refuses the batch before anything is written.
// The answer lists the stored cards in request order.
FakeReply saveCards(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "参数错误");
    FakeDirectWrites writes(state, request);
    Json saved = Json::array();
    for (const Json& card : request.body) {
        if (!hasTextId(card))
            return envelopeError(400, "参数错误");
        const std::string id = card["id"].get<std::string>();
        if (writes.heldByAnother(cardType, id))
            return httpError(403, "无权操作该卡片");
        Json stored = ownedBy(card, request, writes.now());
        // put has to receive its copy first, because the next line moves stored away.
        writes.put(cardType, id, stored);
        saved.push_back(std::move(stored));
    }
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(saved);
}

} // namespace

void registerNotesRoutes(FakeRouter& router)
{
    // These routes need FakeAuth::bearer because FakeDirectWrites reads the user id from
    // request.session as soon as it is built.
    router.add("POST", "/api/folders", FakeAuth::bearer, createFolder);
    router.add("PUT", "/api/folders", FakeAuth::bearer, updateFolderPartial);
    router.add("DELETE", "/api/folders/batch", FakeAuth::bearer, batchDeleteFolders);
    router.add("PUT", "/api/folders/batch-path", FakeAuth::bearer, batchUpdateFolderPath);
    router.add("POST", "/api/cards/batch", FakeAuth::bearer, saveCards);
}

} // namespace bw::test
