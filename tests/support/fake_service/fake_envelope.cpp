#include "tests/support/fake_service/fake_envelope.h"

#include "platform/json/json_text_reader.h"

namespace bw::test {

Json readJson(const std::string& text)
{
    // The plain texts devices send are read quickly; the library reads the rest.
    if (std::optional<Json> plain = platform::PlainJsonReader::read(text, 512))
        return std::move(*plain);
    return Json::parse(text, nullptr, false);
}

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
