#pragma once

#include <functional>

#include <QString>

#include "app/utils/logging/log_record.h"

namespace bw {

// While set, every record of any level is also handed to the sink, on the
// thread that makes it, before the output's own level filter: tests read
// what was logged. An empty function removes it.
using LogTestSink = std::function<void(LogLevel level, const QString& message)>;
void setLogSinkForTesting(LogTestSink sink);

} // namespace bw
