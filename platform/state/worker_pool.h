#pragma once

#include <functional>
#include <memory>
#include <type_traits>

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

// Destroys value on a worker of workerPool(). A list of a hundred thousand
// rows is as many frees again, which the UI thread need not wait for; what
// it shares with the UI thread's copies is counted atomically, so those stay.
template <typename T>
requires(!std::is_lvalue_reference_v<T>) void releaseInBackground(T&& value)
{
    auto held = std::make_shared<T>(std::move(value));
    startOnPool(workerPool(), [held]() mutable { held.reset(); });
}

} // namespace bw::platform
