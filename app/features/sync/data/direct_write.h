#pragma once

#include <functional>

#include <QString>

namespace bw {

// The tail of every local-first write: when a direct service write is allowed,
// run `call` (the request and the marking of its journal rows). A failure is
// printed to the console as failurePrefix + the error and swallowed, which
// leaves the journal rows for the synchronisation engine.
void runDirectWrite(const std::function<bool()>& canSync, const QString& failurePrefix,
                    const std::function<void()>& call);

// The same on the process worker pool, so the caller does not wait for it.
void runDirectWriteInBackground(std::function<bool()> canSync, QString failurePrefix, std::function<void()> call);

} // namespace bw
