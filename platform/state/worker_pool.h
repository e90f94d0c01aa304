#pragma once

#include <functional>

#include <QThreadPool>

namespace bw::platform {

// The process-wide pool for the application's background jobs (runThen, the
// background writers). It is not Qt's global pool: Qt's painter splits large
// fills across that one and waits for them on the UI thread, so database or
// network jobs filling it would freeze every repaint until they end.
[[nodiscard]] QThreadPool& workerPool();

// Runs job on pool. What the caller wrote before the call is seen by the job,
// also under ThreadSanitizer (see hand_off.h); every start on a pool of ours
// goes through here.
void startOnPool(QThreadPool& pool, std::function<void()> job);

} // namespace bw::platform
