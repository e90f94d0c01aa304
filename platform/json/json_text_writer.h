#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Without Qt: the fake service writes its downloads with it too.
namespace bw::platform {

using Json = nlohmann::ordered_json;

// The text dumpJsonUtf8 gives, from one writer kept across many values: each
// dump otherwise sets up its writer (a locale query and a buffer) anew, which
// a batch of tens of thousands of small values pays for every one. The writer
// is the library's own, called with the arguments dump() passes it.
class JsonTextWriter
{
public:
    JsonTextWriter() = default;
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    [[nodiscard]] std::string dump(const Json& value)
    {
        m_text.clear();
        m_writer.dump(value, false, false, 0);
        return m_text;
    }

private:
    std::string m_text;
    nlohmann::detail::serializer<Json> m_writer{nlohmann::detail::output_adapter<char, std::string>(m_text), ' ',
                                                Json::error_handler_t::replace};
};

} // namespace bw::platform
