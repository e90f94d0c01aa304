/*
 * Encodes the line as UTF-8 and flushes at once, so it appears without delay.
 */
#include "app/utils/logging/console_line.h"

#include <cstdio>

namespace bw {

void printConsoleLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace bw
