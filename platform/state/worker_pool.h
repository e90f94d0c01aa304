#pragma once

#include <QThreadPool>

namespace bw::platform {

// The process-wide pool for the application's background jobs (runThen, the
// background writers). It is not Qt's global pool: Qt's painter splits large
// fills across that one and waits for them on the UI thread, so database or
// network jobs filling it would freeze every repaint until they end.
[[nodiscard]] QThreadPool& workerPool();

} // namespace bw::platform
