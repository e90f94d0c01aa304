#pragma once

#include "platform/http/interceptor.h"

namespace bw {

// Last in the chain: unwraps the service's envelope {code, message, data}.
// Code 200 gives "data" as the body; any other code fails with the envelope's
// message and goes straight to the caller (not logged, no event, no refresh).
// Bodies that are not an envelope pass unchanged.
class ResponseInterceptor final : public platform::http::Interceptor
{
public:
    platform::http::StepResult onReply(const platform::http::Request& request, platform::http::Reply& reply) override;
};

} // namespace bw
