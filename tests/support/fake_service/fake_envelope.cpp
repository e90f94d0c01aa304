/*
 * Reads JSON texts and builds replies that wrap data or a refusal in one envelope of code, message
 * and data.
 */
#include "tests/support/fake_service/fake_envelope.h"

#include "platform/json/json_text_reader.h"

namespace bw::test {

Json readJson(const std::string& text)
{
    // As the library's parser gives it, without its time square in a map's keys.
    if (std::optional<Json> value = platform::PlainJsonReader::read(text, 512))
        return std::move(*value);
    // Discarded is distinct from a JSON null, so a text that says null still counts as read.
    return Json(Json::value_t::discarded);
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

// A 403 passed here becomes both the HTTP status and the envelope's code; envelopeError alone
// leaves the status at 200.
FakeReply httpError(int status, const std::string& message)
{
    FakeReply r = envelopeError(status, message);
    r.status = status;
    return r;
}

} // namespace bw::test
