#pragma once

#include <optional>

#include "platform/http/http_types.h"

namespace bw::platform::http {

// How a step ends: pass on (next), end the chain with a reply (resolve), or
// end it with a failure (reject).
class StepResult
{
public:
    enum class Action { next, resolve, reject };

    [[nodiscard]] static StepResult next() { return StepResult(Action::next); }
    // A failure step passing on a different failure than the one it examined.
    [[nodiscard]] static StepResult next(RequestFailure replacement);
    [[nodiscard]] static StepResult resolve(Reply reply);
    [[nodiscard]] static StepResult reject(RequestFailure failure);

    [[nodiscard]] Action action() const { return m_action; }
    [[nodiscard]] std::optional<Reply>& reply() { return m_reply; }
    [[nodiscard]] std::optional<RequestFailure>& failure() { return m_failure; }

private:
    explicit StepResult(Action action)
        : m_action(action)
    {
    }
    Action m_action;
    std::optional<Reply> m_reply;
    std::optional<RequestFailure> m_failure;
};

// One link of a client's chain. Steps run on the thread that makes the call.
// A queued interceptor sees one request (or one failure) at a time, in arrival
// order; a step that does nothing for an event passes it on.
class Interceptor
{
public:
    virtual ~Interceptor() = default;

    [[nodiscard]] virtual bool isQueued() const { return false; }
    virtual StepResult onRequest(Request& request);
    virtual StepResult onReply(const Request& request, Reply& reply);
    virtual StepResult onFailure(RequestFailure& failure);
};

} // namespace bw::platform::http
