#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace bw::test {

using Json = nlohmann::ordered_json;

struct FakeReply
{
    int status = 200;
    Json body;
    std::string raw; // sent instead of body when not empty
    std::string contentType = "application/json";
};

// The value of a JSON text as the library reads it; discarded when it is no JSON.
[[nodiscard]] Json readJson(const std::string& text);

// {"code":200,"message":"success","data":data} on HTTP 200.
[[nodiscard]] FakeReply envelopeOk(Json data = nullptr, const std::string& message = "success");
// An envelope with a failing code, on HTTP 200 (how the service refuses input).
[[nodiscard]] FakeReply envelopeError(int code, const std::string& message);
// An HTTP error status with a matching envelope (401, 403, 404, 500).
[[nodiscard]] FakeReply httpError(int status, const std::string& message);

} // namespace bw::test
