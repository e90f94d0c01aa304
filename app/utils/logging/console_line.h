#pragma once

#include <QString>

namespace bw {

// A diagnostic line on standard output that never reaches the log file.
void printConsoleLine(const QString& line);

} // namespace bw
