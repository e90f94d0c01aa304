// Folders, notes and their cards: the direct writes of the notes data.
#include "tests/support/fake_service/fake_notes_data.h"
#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

// Every stored item belongs to the caller, whatever the payload says.
Json owned(Json item, const FakeRequest& request, const FakeServiceState& state)
{
    item["userId"] = request.session->userId;
    if (!item.contains("updateTime") || item["updateTime"].is_null())
        item["updateTime"] = state.nowMs();
    return item;
}

bool isOwnedBy(const Json& item, const FakeRequest& request)
{
    return item.value("userId", std::string()) == request.session->userId;
}

bool hasTextId(const Json& item)
{
    return item.is_object() && item.contains("id") && item["id"].is_string() && !item["id"].get<std::string>().empty();
}

FakeReply createFolder(FakeServiceState& state, const FakeRequest& request)
{
    if (!hasTextId(request.body))
        return envelopeError(400, "参数错误");
    auto& folders = state.part<FakeNotesData>().folders;
    const std::string id = request.body["id"].get<std::string>();
    if (const auto it = folders.find(id); it != folders.end() && !isOwnedBy(it->second, request))
        return httpError(403, "无权操作该文件夹");
    Json stored = owned(request.body, request, state);
    folders[id] = stored;
    return envelopeOk(stored);
}

FakeReply updateFolderPartial(FakeServiceState& state, const FakeRequest& request)
{
    if (!hasTextId(request.body))
        return envelopeError(400, "参数错误");
    auto& folders = state.part<FakeNotesData>().folders;
    const auto it = folders.find(request.body["id"].get<std::string>());
    if (it == folders.end() || !isOwnedBy(it->second, request))
        return envelopeError(404, "文件夹不存在");
    for (const auto& [key, value] : request.body.items())
        it->second[key] = value;
    return envelopeOk(it->second);
}

FakeReply batchDeleteFolders(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "参数错误");
    auto& folders = state.part<FakeNotesData>().folders;
    int deleted = 0;
    for (const Json& id : request.body) {
        if (!id.is_string())
            continue;
        const auto it = folders.find(id.get<std::string>());
        if (it != folders.end() && isOwnedBy(it->second, request) && it->second.value("deleteTime", Json()).is_null()) {
            it->second["deleteTime"] = state.nowMs();
            ++deleted;
        }
    }
    return envelopeOk(Json{{"deletedCount", deleted}});
}

FakeReply batchUpdateFolderPath(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "参数错误");
    auto& folders = state.part<FakeNotesData>().folders;
    std::int64_t updated = 0;
    for (const Json& u : request.body) {
        if (!hasTextId(u))
            continue;
        const auto it = folders.find(u["id"].get<std::string>());
        if (it == folders.end() || !isOwnedBy(it->second, request))
            continue;
        if (u.contains("parentId"))
            it->second["parentId"] = u["parentId"];
        it->second["ancestors"] = u.value("ancestors", Json());
        it->second["level"] = u.value("level", Json(1));
        it->second["updateTime"] = u.value("update_time", Json(state.nowMs()));
        ++updated;
    }
    return envelopeOk(updated);
}

FakeReply saveCards(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "参数错误");
    auto& cards = state.part<FakeNotesData>().cards;
    Json saved = Json::array();
    for (const Json& card : request.body) {
        if (!hasTextId(card))
            return envelopeError(400, "参数错误");
        const std::string id = card["id"].get<std::string>();
        if (const auto it = cards.find(id); it != cards.end() && !isOwnedBy(it->second, request))
            return httpError(403, "无权操作该卡片");
        cards[id] = owned(card, request, state);
        saved.push_back(cards[id]);
    }
    return envelopeOk(saved);
}

} // namespace

void registerNotesRoutes(FakeRouter& router)
{
    router.add("POST", "/api/folders", FakeAuth::bearer, createFolder);
    router.add("PUT", "/api/folders", FakeAuth::bearer, updateFolderPartial);
    router.add("DELETE", "/api/folders/batch", FakeAuth::bearer, batchDeleteFolders);
    router.add("PUT", "/api/folders/batch-path", FakeAuth::bearer, batchUpdateFolderPath);
    router.add("POST", "/api/cards/batch", FakeAuth::bearer, saveCards);
}

} // namespace bw::test
