#pragma once

#include <chrono>

#include "platform/http/interceptor.h"

namespace bw {

inline const QString watchdogTimerExtra = QStringLiteral("__network_watchdog_timer__");
inline const QString watchdogTimeoutExtra = QStringLiteral("__network_watchdog_timeout__");

// First in the chain: a watchdog per request (not for downloads) that cancels
// it when the whole call, time in the queues included, outlasts the period;
// and the time-out and offline events of the network bus.
class TimeoutInterceptor final : public platform::http::Interceptor
{
public:
    explicit TimeoutInterceptor(std::chrono::milliseconds period = std::chrono::seconds(60));

    platform::http::StepResult onRequest(platform::http::Request& request) override;
    platform::http::StepResult onReply(const platform::http::Request& request, platform::http::Reply& reply) override;
    platform::http::StepResult onFailure(platform::http::RequestFailure& failure) override;

private:
    std::chrono::milliseconds m_period;
};

} // namespace bw
