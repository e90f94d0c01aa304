/*
 * Builds step results and gives the default steps, which pass everything on. resolve fills the
 * reply and reject the failure, which the client then takes without testing that they are set.
 */
#include "platform/http/interceptor.h"

namespace bw::platform::http {

StepResult StepResult::next(RequestFailure replacement)
{
    StepResult r(Action::next);
    // runFailureSteps puts this in place of the failure; fetch does not look at it.
    r.m_failure = std::move(replacement);
    return r;
}

StepResult StepResult::resolve(Reply reply)
{
    StepResult r(Action::resolve);
    r.m_reply = std::move(reply);
    return r;
}

StepResult StepResult::reject(RequestFailure failure)
{
    StepResult r(Action::reject);
    r.m_failure = std::move(failure);
    return r;
}

StepResult Interceptor::onRequest(Request&)
{
    return StepResult::next();
}

StepResult Interceptor::onReply(const Request&, Reply&)
{
    return StepResult::next();
}

StepResult Interceptor::onFailure(RequestFailure&)
{
    return StepResult::next();
}

} // namespace bw::platform::http
