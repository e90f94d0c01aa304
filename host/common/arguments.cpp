/*
 * Converts UTF-16 command-line text to UTF-8 one code point at a time, joining surrogate pairs
 * first. A bad surrogate empties only its own argument, which still keeps its place in the list.
 */
#include "host/common/arguments.h"

#include <cstdint>

namespace bw::host {

namespace {

constexpr char32_t highSurrogateFirst = 0xD800;
constexpr char32_t lowSurrogateFirst = 0xDC00;
constexpr char32_t surrogateEnd = 0xE000;

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
// Surrogates must be resolved or refused before the call.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string utf16ToUtf8Strict(std::u16string_view text)
{
    std::string out;
    // Three bytes per unit is the upper bound: a surrogate pair takes two units but only four
    // bytes.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit < highSurrogateFirst || unit >= surrogateEnd) {
            appendUtf8(out, unit);
            continue;
        }
        // A low surrogate without a high one before it, or a high one at the very end, has no
        // partner.
        if (unit >= lowSurrogateFirst || i + 1 == text.size())
            return {};
        const char32_t low = text[i + 1];
        if (low < lowSurrogateFirst || low >= surrogateEnd)
            return {};
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((unit - highSurrogateFirst) << 10) + (low - lowSurrogateFirst));
        ++i;
    }
    return out;
}

std::string utf16ToUtf8Strict(const char16_t* text)
{
    if (text == nullptr)
        return {};
    return utf16ToUtf8Strict(std::u16string_view(text));
}

std::vector<std::string> collectArguments(const std::optional<std::vector<std::u16string>>& commandLine)
{
    std::vector<std::string> out;
    if (!commandLine || commandLine->empty())
        return out;
    // The empty check above keeps size() - 1 from wrapping around.
    out.reserve(commandLine->size() - 1);
    for (std::size_t i = 1; i < commandLine->size(); ++i)
        out.push_back(utf16ToUtf8Strict(std::u16string_view((*commandLine)[i])));
    return out;
}

} // namespace bw::host
