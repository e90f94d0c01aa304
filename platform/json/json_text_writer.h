#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/utf8_sequence.h"

// Without Qt: the fake service writes its downloads with it too.
namespace bw::platform {

using Json = nlohmann::ordered_json;

// The text dumpJsonUtf8 gives: compact, UTF-8 unescaped, invalid UTF-8
// replaced. Maps, lists, texts, integers, booleans and null are written here,
// the texts a run of plain bytes at a time: the library's writer decodes and
// buffers every byte, and a sync batch is megabytes of text. Numbers with a
// fraction, and texts that are not valid UTF-8, are left to the library's
// writer, set up once per writer (a locale query and a buffer), so one writer
// kept across many values pays for that once.
class JsonTextWriter
{
public:
    JsonTextWriter() = default;
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    [[nodiscard]] std::string dump(const Json& value)
    {
        m_text.clear();
        write(value);
        return m_text;
    }

    // For a single value: the text is handed over, not copied.
    [[nodiscard]] static std::string dumpOnce(const Json& value)
    {
        JsonTextWriter writer;
        writer.write(value);
        return std::move(writer.m_text);
    }

private:
    void write(const Json& value)
    {
        switch (value.type()) {
        case Json::value_t::object: {
            m_text += '{';
            const char* separator = "";
            for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
                m_text += separator;
                separator = ",";
                writeText(key);
                m_text += ':';
                write(element);
            }
            m_text += '}';
            return;
        }
        case Json::value_t::array: {
            m_text += '[';
            const char* separator = "";
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                m_text += separator;
                separator = ",";
                write(element);
            }
            m_text += ']';
            return;
        }
        case Json::value_t::string:
            writeText(value.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            m_text += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::null:
            m_text += "null";
            return;
        case Json::value_t::number_integer:
            writeInteger(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            writeInteger(value.get<std::uint64_t>());
            return;
        default: // numbers with a fraction, bytes, a discarded value
            library().dump(value, false, false, 0);
            return;
        }
    }

    template <typename Integer>
    void writeInteger(Integer n)
    {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, n);
        m_text.append(digits, end.ptr);
    }

    void writeText(const std::string& text)
    {
        const std::size_t start = m_text.size();
        m_text += '"';
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* const end = p + text.size();
        const auto* plain = p; // the start of the bytes not yet written
        while (p < end) {
            const unsigned char c = *p;
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++p;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(p, end);
                if (length == 0) {
                    // The library's replacement of broken bytes, as a dump does.
                    m_text.resize(start);
                    library().dump(Json(text), false, false, 0);
                    return;
                }
                p += length;
                continue;
            }
            m_text.append(reinterpret_cast<const char*>(plain), reinterpret_cast<const char*>(p));
            escape(c);
            plain = ++p;
        }
        m_text.append(reinterpret_cast<const char*>(plain), reinterpret_cast<const char*>(end));
        m_text += '"';
    }

    void escape(unsigned char c)
    {
        switch (c) {
        case '\b':
            m_text += "\\b";
            return;
        case '\t':
            m_text += "\\t";
            return;
        case '\n':
            m_text += "\\n";
            return;
        case '\f':
            m_text += "\\f";
            return;
        case '\r':
            m_text += "\\r";
            return;
        case '"':
            m_text += "\\\"";
            return;
        case '\\':
            m_text += "\\\\";
            return;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            m_text += "\\u00";
            m_text += hex[c >> 4];
            m_text += hex[c & 0xF];
            return;
        }
        }
    }

    nlohmann::detail::serializer<Json>& library()
    {
        if (!m_library)
            m_library.emplace(nlohmann::detail::output_adapter<char, std::string>(m_text), ' ',
                              Json::error_handler_t::replace);
        return *m_library;
    }

    std::string m_text;
    std::optional<nlohmann::detail::serializer<Json>> m_library;
};

} // namespace bw::platform
