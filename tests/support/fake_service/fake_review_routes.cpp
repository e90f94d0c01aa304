// Review plans and review tasks.
#include <map>

#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

struct ReviewData
{
    // user id -> entity id -> latest payload
    std::map<std::string, std::map<std::string, Json>> plans;
    std::map<std::string, std::map<std::string, Json>> tasks;
};

std::string idOf(const Json& item)
{
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
        return {};
    return item["id"].get<std::string>();
}

FakeReply savePlan(FakeServiceState& state, const FakeRequest& request)
{
    const std::string id = idOf(request.body);
    if (id.empty() || !request.body.contains("stages") || !request.body["stages"].is_string())
        return envelopeError(400, "计划数据不完整");
    auto& plans = state.part<ReviewData>().plans[request.session->userId];
    const bool exists = plans.count(id) != 0;
    if (request.method == "POST" && exists)
        return envelopeError(409, "计划已存在");
    if (request.method == "PUT" && !exists)
        return envelopeError(404, "计划不存在");
    plans[id] = request.body;
    return envelopeOk(request.body);
}

FakeReply createTasks(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "任务列表格式不正确");
    auto& tasks = state.part<ReviewData>().tasks[request.session->userId];
    Json created = Json::array();
    for (const Json& item : request.body) {
        const std::string id = idOf(item);
        if (id.empty())
            return envelopeError(400, "任务缺少 id");
        tasks[id] = item;
        created.push_back(item);
    }
    return envelopeOk(created);
}

FakeReply updateTask(FakeServiceState& state, const FakeRequest& request)
{
    const std::string id = idOf(request.body);
    if (id.empty())
        return envelopeError(400, "任务缺少 id");
    state.part<ReviewData>().tasks[request.session->userId][id] = request.body;
    return envelopeOk(request.body);
}

FakeReply deleteTask(FakeServiceState& state, const FakeRequest& request)
{
    // Deleting what is already gone succeeds, so a repeated upload settles.
    state.part<ReviewData>().tasks[request.session->userId].erase(request.captures.at(0));
    return envelopeOk();
}

} // namespace

void registerReviewRoutes(FakeRouter& router)
{
    router.add("POST", "/api/review/plans", FakeAuth::bearer, savePlan);
    router.add("PUT", "/api/review/plans", FakeAuth::bearer, savePlan);
    router.add("POST", "/api/review/tasks", FakeAuth::bearer, createTasks);
    router.add("PUT", "/api/review/tasks", FakeAuth::bearer, updateTask);
    // The path arrives decoded: an id sent as one encoded segment may hold "/".
    router.add("DELETE", "/api/review/tasks/(.+)", FakeAuth::bearer, deleteTask);
}

} // namespace bw::test
