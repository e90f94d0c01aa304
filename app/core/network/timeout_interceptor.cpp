/*
 * Puts a time limit on each non-streaming request and reports time-outs and lost connections on
 * the event bus. onRequest starts a timer and keeps its Watchdog in the request's extras, where
 * the later steps find it. When the timer fires it sets the fired flag and cancels the request's
 * token; onFailure then reads the flag to tell this cancellation from one made by the caller, and
 * turns it into a connection time-out.
 */
#include "app/core/network/timeout_interceptor.h"

#include <atomic>
#include <memory>

#include "app/core/network/network_event_bus.h"
#include "app/core/network/network_messages.h"
#include "platform/http/background_call.h"
#include "platform/http/one_shot_timer.h"

namespace bw {

using namespace platform::http;

namespace {

struct Watchdog
{
    // The timer callback holds this flag on its own. Holding the Watchdog instead would form a
    // cycle, since the Watchdog owns the timer.
    std::shared_ptr<std::atomic<bool>> fired = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<OneShotTimer> timer;
};

std::shared_ptr<Watchdog> takeWatchdog(Request& request)
{
    auto watchdog = request.extra.get<std::shared_ptr<Watchdog>>(watchdogTimerExtra);
    // The entry is taken out so that the request handed on with the failure no longer carries a
    // used watchdog.
    request.extra.remove(watchdogTimerExtra);
    if (watchdog && *watchdog)
        (*watchdog)->timer->stop();
    return watchdog ? *watchdog : nullptr;
}

} // namespace

TimeoutInterceptor::TimeoutInterceptor(std::chrono::milliseconds period)
    : m_period(period)
{
}

StepResult TimeoutInterceptor::onRequest(Request& request)
{
    if (request.responseKind == ResponseKind::stream)
        return StepResult::next();
    // A token supplied by the caller is kept, so the caller and the timer can both cancel the
    // request.
    if (!request.cancelToken)
        request.cancelToken = CancelToken();
    auto watchdog = std::make_shared<Watchdog>();
    watchdog->timer = std::make_unique<OneShotTimer>(m_period,
                                                     [token = *request.cancelToken, fired = watchdog->fired]() mutable {
                                                         if (fired->exchange(true))
                                                             return;
                                                         if (!token.isCancelled())
                                                             token.cancel(network_messages::watchdogReason);
                                                     });
    request.extra.set(watchdogTimerExtra, watchdog);
    return StepResult::next();
}

StepResult TimeoutInterceptor::onReply(const Request& request, Reply&)
{
    // The reply step sees the request read-only; its copy of the watchdog is
    // stopped through the shared handle.
    if (auto watchdog = request.extra.get<std::shared_ptr<Watchdog>>(watchdogTimerExtra); watchdog && *watchdog)
        (*watchdog)->timer->stop();
    return StepResult::next();
}

StepResult TimeoutInterceptor::onFailure(RequestFailure& failure)
{
    const auto watchdog = takeWatchdog(failure.request());
    // A background call suppresses the bus events only; a fired watchdog still changes the failure
    // into a time-out.
    const bool tell = !failure.request().extra.flag(backgroundCallExtra);
    if (watchdog && watchdog->fired->load()) {
        failure.request().extra.set(watchdogTimeoutExtra, true);
        if (tell)
            NetworkEventBus::emitTimeout();
        // Straight to the caller: not logged, and never a token refresh.
        return StepResult::reject(RequestFailure(failure.request(), FailureKind::connectionTimeout,
                                                 network_messages::timeout, failure.error(), failure.reply()));
    }
    if (!tell)
        return StepResult::next();
    if (isTimeoutKind(failure.kind()))
        NetworkEventBus::emitTimeout();
    else if (failure.kind() == FailureKind::connectionError)
        NetworkEventBus::emitOffline();
    return StepResult::next();
}

} // namespace bw
