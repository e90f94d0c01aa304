#pragma once

#include <memory>

#include <QString>

#include "app/features/review/domain/review_plan.h"
#include "platform/json/json.h"

namespace bw::platform::http {
class HttpClient;
}

namespace bw {

// The service's plan resource. Blocking: call it from a worker thread.
class PlanApiService
{
public:
    PlanApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    // Each returns the reply data, which must be a map; callers ignore its content.
    platform::Json createPlan(const ReviewPlan& plan);
    platform::Json updatePlan(const ReviewPlan& plan);

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace bw
