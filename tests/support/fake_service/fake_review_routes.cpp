// Review plans and review tasks: direct writes kept in the one store the sync
// exchanges read.
#include <cctype>

#include "tests/support/fake_service/fake_direct_write.h"
#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

const std::string planType = "PLAN";
const std::string taskType = "TASK";

std::string idOf(const Json& item)
{
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
        return {};
    return item["id"].get<std::string>();
}

// "plan_id" -> "planId": a completion names the task's columns.
std::string camelOf(const std::string& key)
{
    std::string out;
    bool upper = false;
    for (const char c : key) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

FakeReply savePlan(FakeServiceState& state, const FakeRequest& request)
{
    const std::string id = idOf(request.body);
    if (id.empty() || !request.body.contains("stages") || !request.body["stages"].is_string())
        return envelopeError(400, "计划数据不完整");
    FakeDirectWrites writes(state, request);
    const bool exists = writes.held(planType, id) != nullptr;
    if (request.method == "POST" && exists)
        return envelopeError(409, "计划已存在");
    if (request.method == "PUT" && !exists)
        return envelopeError(404, "计划不存在");
    writes.put(planType, id, request.body);
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(request.body);
}

FakeReply createTasks(FakeServiceState& state, const FakeRequest& request)
{
    if (!request.body.is_array())
        return envelopeError(400, "任务列表格式不正确");
    FakeDirectWrites writes(state, request);
    Json created = Json::array();
    for (const Json& item : request.body) {
        const std::string id = idOf(item);
        if (id.empty())
            return envelopeError(400, "任务缺少 id");
        // The whole record, as the exchanges hand it out.
        Json task = ownedBy(item, request, writes.now());
        if (!task.contains("deleteTime"))
            task["deleteTime"] = nullptr;
        writes.put(taskType, id, std::move(task));
        created.push_back(item);
    }
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(created);
}

FakeReply updateTask(FakeServiceState& state, const FakeRequest& request)
{
    const std::string id = idOf(request.body);
    if (id.empty())
        return envelopeError(400, "任务缺少 id");
    FakeDirectWrites writes(state, request);
    // A task the service has not heard of is taken as the completion says
    // (one removed for good is refused on commit).
    const Json* held = writes.held(taskType, id);
    Json task = held ? *held : Json{{"userId", request.session->userId}, {"deleteTime", nullptr}};
    for (const auto& [key, value] : request.body.items())
        task[camelOf(key)] = value;
    task["updateTime"] = writes.now();
    writes.put(taskType, id, task);
    if (!writes.commit())
        return lostToAnotherChange();
    return envelopeOk(request.body);
}

FakeReply deleteTask(FakeServiceState& state, const FakeRequest& request)
{
    // Deleting what is already gone succeeds, so a repeated upload settles.
    FakeDirectWrites writes(state, request);
    const std::string& id = request.captures.at(0);
    if (const Json* held = writes.held(taskType, id); held && !writes.isDeleted(taskType, id)) {
        Json gone = *held;
        gone["deleteTime"] = writes.now();
        writes.remove(taskType, id, std::move(gone));
        (void)writes.commit(); // a deletion always sticks
    }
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
