#pragma once

#include <functional>

#include <QString>

namespace bw::notes_sync {

// Runs a direct service write on the process worker pool, so that the caller
// does not wait for it. `call` runs only when `canSync` allows; any failure is
// printed after `failurePrefix` and swallowed, leaving the journal rows.
void runInBackground(std::function<bool()> canSync, std::function<void()> call, QString failurePrefix);

// The same, on the calling thread (card writes wait for the service).
void runNow(const std::function<bool()>& canSync, const std::function<void()>& call, const QString& failurePrefix);

} // namespace bw::notes_sync
