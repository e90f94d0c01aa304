#include "tests/support/fake_service/fake_envelope.h"

namespace bw::test {

FakeReply envelopeOk(Json data, const std::string& message)
{
    FakeReply r;
    r.body = Json{{"code", 200}, {"message", message}, {"data", std::move(data)}};
    return r;
}

FakeReply envelopeError(int code, const std::string& message)
{
    FakeReply r;
    r.body = Json{{"code", code}, {"message", message}, {"data", nullptr}};
    return r;
}

FakeReply httpError(int status, const std::string& message)
{
    FakeReply r = envelopeError(status, message);
    r.status = status;
    return r;
}

} // namespace bw::test
