#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/json/utf8_sequence.h"

// Without Qt: the fake service reads its requests with it too.
namespace bw::platform {

using Json = nlohmann::ordered_json;

// The plain JSON that rows and sync batches are made of, read at a few
// instructions a byte: the library's parser copies every byte twice on its
// way. Gives the very value the library's parser gives, or none for any text
// it does not read itself (an escape of a code point, a key given twice, a
// number out of range, deeper than `maxDepth`, anything invalid); the caller
// then leaves the text to the library's parser, which decides.
class PlainJsonReader
{
public:
    [[nodiscard]] static std::optional<Json> read(std::string_view text, int maxDepth)
    {
        PlainJsonReader reader(text, maxDepth);
        Json value;
        if (!reader.value(value))
            return std::nullopt;
        reader.skipSpace();
        if (reader.m_at != reader.m_end)
            return std::nullopt;
        return value;
    }

private:
    PlainJsonReader(std::string_view text, int maxDepth)
        : m_at(text.data())
        , m_end(text.data() + text.size())
        , m_depthLeft(maxDepth)
    {
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool word(std::string_view w)
    {
        if (static_cast<std::size_t>(m_end - m_at) < w.size() || std::string_view(m_at, w.size()) != w)
            return false;
        m_at += w.size();
        return true;
    }

    bool value(Json& out)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{':
            return object(out);
        case '[':
            return array(out);
        case '"': {
            std::string s;
            if (!text(s))
                return false;
            out = std::move(s);
            return true;
        }
        case 't':
            out = true;
            return word("true");
        case 'f':
            out = false;
            return word("false");
        case 'n':
            out = nullptr;
            return word("null");
        default:
            return number(out);
        }
    }

    bool object(Json& out)
    {
        out = Json::object();
        auto& fields = out.get_ref<Json::object_t&>();
        bool more = false;
        if (!open('}', more))
            return false;
        while (more) {
            skipSpace();
            std::string key;
            if (m_at == m_end || *m_at != '"' || !text(key))
                return false;
            skipSpace();
            if (m_at == m_end || *m_at != ':')
                return false;
            ++m_at;
            for (const auto& field : fields)
                if (field.first == key)
                    return false; // the library's rule for a twin decides
            fields.emplace_back(std::move(key), nullptr);
            if (!value(fields.back().second) || !after('}', more))
                return false;
        }
        return true;
    }

    bool array(Json& out)
    {
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        bool more = false;
        if (!open(']', more))
            return false;
        while (more) {
            elements.emplace_back();
            if (!value(elements.back()) || !after(']', more))
                return false;
        }
        return true;
    }

    // At an opening bracket: `more` unless `close` follows at once.
    bool open(char close, bool& more)
    {
        if (--m_depthLeft < 0)
            return false;
        ++m_at;
        skipSpace();
        more = m_at == m_end || *m_at != close;
        if (!more) {
            ++m_at;
            ++m_depthLeft;
        }
        return true;
    }

    // After an element: `more` when a comma follows, else `close` must.
    bool after(char close, bool& more)
    {
        skipSpace();
        if (m_at == m_end)
            return false;
        more = *m_at == ',';
        if (!more && *m_at != close)
            return false;
        ++m_at;
        if (!more)
            ++m_depthLeft;
        return true;
    }

    // At the opening quote.
    bool text(std::string& out)
    {
        const char* plain = ++m_at; // the start of the bytes not yet taken
        for (;;) {
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out.append(plain, m_at);
                ++m_at;
                return true;
            }
            if (c == '\\') {
                out.append(plain, m_at);
                if (m_end - m_at < 2)
                    return false;
                switch (m_at[1]) {
                case '"':
                case '\\':
                case '/':
                    out += m_at[1];
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default: // "\u" and what is no escape
                    return false;
                }
                m_at += 2;
                plain = m_at;
                continue;
            }
            if (c < 0x20)
                return false;
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            const std::size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(m_at),
                                                          reinterpret_cast<const unsigned char*>(m_end));
            if (length == 0)
                return false;
            m_at += length;
        }
    }

    // Integers as the library keeps them: unsigned when not negative.
    bool number(Json& out)
    {
        const char* start = m_at;
        const bool negative = *m_at == '-';
        if (negative)
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        if (*m_at == '0')
            ++m_at;
        else
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        bool whole = true;
        if (m_at != m_end && *m_at == '.') {
            whole = false;
            if (++m_at == m_end || !isDigit(*m_at))
                return false;
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            whole = false;
            if (++m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return false;
            while (m_at != m_end && isDigit(*m_at))
                ++m_at;
        }
        if (whole && negative) {
            std::int64_t n = 0;
            if (const auto r = std::from_chars(start, m_at, n); r.ec != std::errc() || r.ptr != m_at)
                return false;
            out = n;
            return true;
        }
        if (whole) {
            std::uint64_t n = 0;
            if (const auto r = std::from_chars(start, m_at, n); r.ec != std::errc() || r.ptr != m_at)
                return false;
            out = n;
            return true;
        }
        double d = 0;
        if (const auto r = std::from_chars(start, m_at, d); r.ec != std::errc() || r.ptr != m_at || !std::isfinite(d))
            return false;
        out = d;
        return true;
    }

    const char* m_at;
    const char* const m_end;
    int m_depthLeft;
};

} // namespace bw::platform
