#pragma once

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/utf8_sequence.h"

// Without Qt: the fake service reads its requests with it too.
namespace bw::platform {

using Json = nlohmann::ordered_json;

// JSON read at a few instructions a byte (the library's parser copies every
// byte twice on its way), giving the very value the library's parser gives:
// a key given twice keeps its first place and its last value, an integer past
// 64 bits is a double. None for text that is not JSON or nests deeper than
// `maxDepth`. Its time is linear in the text: the library's map looks up each
// new key among all before it, so one map of a million keys took it minutes.
class PlainJsonReader
{
public:
    [[nodiscard]] static std::optional<Json> read(std::string_view text, int maxDepth)
    {
        // A byte order mark before the value, which the library's parser passes over.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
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

    // A map's fields are gathered in a list of this reader's own, and moved
    // into the map at its close: the map's list keeps its keys const, so its
    // growth copies every field, nested maps and lists whole, not moves them.
    using Fields = std::vector<std::pair<std::string, Json>>;

    bool object(Json& out)
    {
        bool more = false;
        if (!open('}', more))
            return false;
        if (m_fields.size() == m_openMaps)
            m_fields.emplace_back();
        Fields& fields = m_fields[m_openMaps++];
        fields.clear();
        KeyIndex index;
        while (more) {
            skipSpace();
            std::string key;
            if (m_at == m_end || *m_at != '"' || !text(key))
                return false;
            skipSpace();
            if (m_at == m_end || *m_at != ':')
                return false;
            ++m_at;
            if (const std::optional<std::size_t> twin = index.find(fields, key)) {
                Json later;
                if (!value(later))
                    return false;
                fields[*twin].second = std::move(later);
            } else {
                index.add(fields, key);
                fields.emplace_back(std::move(key), nullptr);
                if (!value(fields.back().second))
                    return false;
            }
            if (!after('}', more))
                return false;
        }
        out = Json::object();
        auto& map = out.get_ref<Json::object_t&>();
        map.reserve(fields.size());
        for (auto& [key, value] : fields)
            map.emplace_back(std::move(key), std::move(value));
        fields.clear();
        --m_openMaps;
        return true;
    }

    // Where a map's keys are: looked through while the map is small, hashed
    // from `hashedFrom` keys on.
    class KeyIndex
    {
    public:
        static constexpr std::size_t hashedFrom = 64;

        std::optional<std::size_t> find(const Fields& fields, const std::string& key) const
        {
            if (fields.size() < hashedFrom) {
                std::size_t place = 0;
                for (const auto& field : fields) {
                    if (field.first == key)
                        return place;
                    ++place;
                }
                return std::nullopt;
            }
            const auto it = m_places.find(key);
            return it == m_places.end() ? std::nullopt : std::optional<std::size_t>(it->second);
        }
        // Before `key` is appended to `fields`.
        void add(const Fields& fields, const std::string& key)
        {
            if (fields.size() + 1 < hashedFrom)
                return;
            if (m_places.empty()) {
                std::size_t place = 0;
                for (const auto& field : fields)
                    m_places.emplace(field.first, place++);
            }
            m_places.emplace(key, fields.size());
        }

    private:
        std::unordered_map<std::string, std::size_t> m_places;
    };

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
                case 'u':
                    if (!codePoint(out))
                        return false;
                    plain = m_at;
                    continue;
                default:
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

    // Four hex digits after "\u", at `m_at + 2`.
    bool hex4(unsigned& out)
    {
        if (m_end - m_at < 6)
            return false;
        out = 0;
        for (int i = 2; i < 6; ++i) {
            const char c = m_at[i];
            const unsigned digit = isDigit(c) ? unsigned(c - '0')
                : c >= 'a' && c <= 'f'        ? unsigned(c - 'a' + 10)
                : c >= 'A' && c <= 'F'        ? unsigned(c - 'A' + 10)
                                              : 16u;
            if (digit == 16)
                return false;
            out = out * 16 + digit;
        }
        m_at += 6;
        return true;
    }

    // At "\u": one code point, a surrogate pair written as two escapes.
    bool codePoint(std::string& out)
    {
        unsigned point = 0;
        if (!hex4(point) || (point >= 0xDC00 && point <= 0xDFFF))
            return false;
        if (point >= 0xD800 && point <= 0xDBFF) {
            unsigned low = 0;
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u' || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        if (point < 0x80) {
            out += char(point);
        } else if (point < 0x800) {
            out += char(0xC0 | (point >> 6));
            out += char(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            out += char(0xE0 | (point >> 12));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else {
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        }
        return true;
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
        // An integer past 64 bits is read as a double, as the library does.
        if (whole && negative) {
            std::int64_t n = 0;
            if (const auto r = std::from_chars(start, m_at, n); r.ec == std::errc() && r.ptr == m_at) {
                out = n;
                return true;
            }
        } else if (whole) {
            std::uint64_t n = 0;
            if (const auto r = std::from_chars(start, m_at, n); r.ec == std::errc() && r.ptr == m_at) {
                out = n;
                return true;
            }
        }
        double d = 0;
        if (const auto r = std::from_chars(start, m_at, d); r.ec == std::errc() && r.ptr == m_at) {
            out = d;
            return std::isfinite(d);
        }
        // Out of a double's range: past its largest is refused, as the
        // library refuses it; below its smallest reads as the library's
        // strtod reads it.
        std::string written(start, m_at);
        // strtod reads the decimal point of the C locale in force, as the library allows for.
        std::replace(written.begin(), written.end(), '.', *std::localeconv()->decimal_point);
        d = std::strtod(written.c_str(), nullptr);
        if (!std::isfinite(d))
            return false;
        out = d;
        return true;
    }

    const char* m_at;
    const char* const m_end;
    int m_depthLeft;
    // One list of fields for each map open, kept for their room; a deque, so
    // a nested map's list does not move those of the maps around it.
    std::deque<Fields> m_fields;
    std::size_t m_openMaps = 0;
};

} // namespace bw::platform
