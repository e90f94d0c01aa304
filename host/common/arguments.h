#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bw::host {

// UTF-16 to UTF-8 that refuses invalid input as a whole: a null pointer or a
// text with an unpaired surrogate gives the empty text (the Windows converter
// with its reject-invalid flag behaves the same way).
[[nodiscard]] std::string utf16ToUtf8Strict(const char16_t* text);
[[nodiscard]] std::string utf16ToUtf8Strict(std::u16string_view text);

// The arguments after the program name, each converted strictly, in order; a
// command line that could not be parsed (no list) gives no arguments.
[[nodiscard]] std::vector<std::string> collectArguments(const std::optional<std::vector<std::u16string>>& commandLine);

} // namespace bw::host
