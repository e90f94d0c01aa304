#pragma once

#include <string>

namespace bw::tools {

// One case in, one JSON line out (without the newline). A line that cannot
// be read gives {"error": "..."}.
[[nodiscard]] std::string fsrs7ProbeLine(const std::string& line);

} // namespace bw::tools
