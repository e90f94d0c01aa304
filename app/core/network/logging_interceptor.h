#pragma once

#include <functional>

#include "platform/http/interceptor.h"

namespace bw {

// Where the records go: debug records (requests, replies) and error records
// (failures, with the failure's loggable text).
struct NetworkLogSink
{
    std::function<void(const QString& record)> debug;
    std::function<void(const QString& record, const QString& error)> error;
};

// Writes every request, reply and failure as a boxed record. Secrets never
// reach it: the Authorization header, tokens, SMS codes and refresh bodies are
// masked before a record is built.
class LoggingInterceptor final : public platform::http::Interceptor
{
public:
    explicit LoggingInterceptor(NetworkLogSink sink);

    platform::http::StepResult onRequest(platform::http::Request& request) override;
    platform::http::StepResult onReply(const platform::http::Request& request, platform::http::Reply& reply) override;
    platform::http::StepResult onFailure(platform::http::RequestFailure& failure) override;

    // Masks the values of secret keys in a JSON body, at any depth.
    [[nodiscard]] static platform::http::Json redacted(const platform::http::Json& body);

private:
    NetworkLogSink m_sink;
};

} // namespace bw
