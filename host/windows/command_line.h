#pragma once

#include <string>
#include <vector>

namespace bw::host::win32 {

// The arguments after the program name, as UTF-8; none when the command line
// cannot be parsed. An argument that is not valid UTF-16 becomes empty, so the
// count and the order stay as given.
[[nodiscard]] std::vector<std::string> CollectCommandLineArguments();

// Strict conversion: a null text or one that cannot be converted (an unpaired
// surrogate) gives the empty text.
[[nodiscard]] std::string WideToUtf8(const wchar_t* text);

} // namespace bw::host::win32
