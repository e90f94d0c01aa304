#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "app/features/review/domain/review_task.h"
#include "platform/json/json.h"

namespace bw::platform::http {
class HttpClient;
}

namespace bw {

// The service's task resource. Blocking: call it from a worker thread.
class TaskApiService
{
public:
    TaskApiService(std::shared_ptr<platform::http::HttpClient> client, QString baseUrl);

    // The reply data must be a list of maps; callers ignore its content.
    platform::Json createTasks(const platform::Json& items);
    // The reply data must be a map; callers ignore its content.
    platform::Json updateTask(const platform::Json& body);
    void deleteTask(const QString& taskId);

    // A new task as the service takes it: camelCase, without user id and deletion time.
    [[nodiscard]] static platform::Json createItem(const ReviewTask& task);
    // A graded task: snake_case, without user id and record times.
    [[nodiscard]] static platform::Json completionBody(const ReviewTask& task);

private:
    std::shared_ptr<platform::http::HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace bw
