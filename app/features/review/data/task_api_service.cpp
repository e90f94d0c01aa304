/*
 * Turns review tasks into request bodies and sends them to the service's task resource. Two key
 * lists decide which fields go out, and pick() copies just those from the task's JSON. Callers
 * first build a body with createItem or completionBody, then pass it to createTasks, which posts a
 * list, or updateTask, which puts a single object.
 */
#include "app/features/review/data/task_api_service.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include "app/core/network/service_reply.h"
#include "platform/http/background_call.h"
#include "platform/http/http_client.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString tasksPath = u"/api/review/tasks"_s;

// These names must match the keys of toServerJson(), and those of completionKeys the keys of
// toJson().
constexpr const char* createItemKeys[] = {
    "id",
    "planId",
    "folderId",
    "currentStage",
    "lastReviewTime",
    "nextReviewTime",
    "stability",
    "difficulty",
    "stabilityFast",
    "algorithmType",
    "reviewCount",
    "lapseCount",
    "lastGrade",
    "consecutiveSuccesses",
    "version",
    "createTime",
    "updateTime",
};

constexpr const char* completionKeys[] = {
    "id",
    "plan_id",
    "folder_id",
    "current_stage",
    "last_review_time",
    "next_review_time",
    "stability",
    "difficulty",
    "stability_fast",
    "algorithm_type",
    "review_count",
    "lapse_count",
    "last_grade",
    "consecutive_successes",
    "version",
};

// Uses at(), which throws when the shape lacks a key, so a renamed field fails here instead of
// going out as null or being left out.
template <std::size_t N>
Json pick(const Json& shape, const char* const (&keys)[N])
{
    Json out = Json::object();
    for (const char* key : keys)
        out[key] = shape.at(key);
    return out;
}

} // namespace

TaskApiService::TaskApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

Json TaskApiService::createItem(const ReviewTask& task)
{
    return pick(task.toServerJson(), createItemKeys);
}

Json TaskApiService::completionBody(const ReviewTask& task)
{
    return pick(task.toJson(), completionKeys);
}

Json TaskApiService::createTasks(const Json& items)
{
    return service_reply::requireListOfMaps(
        m_client->post(m_baseUrl + tasksPath, items, platform::http::backgroundCall()).data);
}

Json TaskApiService::updateTask(const Json& body)
{
    return service_reply::requireMap(m_client->put(m_baseUrl + tasksPath, body, platform::http::backgroundCall()).data);
}

// The id becomes one path segment: "a/b" is sent as "a%2Fb". The reply's content is not looked at.
void TaskApiService::deleteTask(const QString& taskId)
{
    // Ids also arrive from other devices; "/", "?" or "#" in one must not
    // change which resource is addressed.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(taskId));
    m_client->del(m_baseUrl + tasksPath + u'/' + segment, nullptr, platform::http::backgroundCall());
}

} // namespace bw
