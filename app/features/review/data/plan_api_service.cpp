/*
 * Sends a plan's service shape as JSON, POST to create and PUT to update, and lets only a map
 * through as the answer. Both use one address, so the body tells which plan is meant. The base URL
 * must not end in a slash, since the path begins with one.
 */
#include "app/features/review/data/plan_api_service.h"

#include <nlohmann/json.hpp>

#include "app/core/network/service_reply.h"
#include "platform/http/background_call.h"
#include "platform/http/http_client.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {
const QString plansPath = u"/api/review/plans"_s;
}

PlanApiService::PlanApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl)
    : m_client(std::move(client))
    , m_baseUrl(std::move(baseUrl))
{
}

platform::Json PlanApiService::createPlan(const ReviewPlan& plan)
{
    return service_reply::requireMap(
        m_client->post(m_baseUrl + plansPath, plan.toServerJson(), platform::http::backgroundCall()).data);
}

platform::Json PlanApiService::updatePlan(const ReviewPlan& plan)
{
    return service_reply::requireMap(
        m_client->put(m_baseUrl + plansPath, plan.toServerJson(), platform::http::backgroundCall()).data);
}

} // namespace bw
