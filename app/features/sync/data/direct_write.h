#pragma once

#include <functional>

#include <QString>

class QThreadPool;

namespace bw {

// The tail of every local-first write: when a direct service write is allowed,
// run `call` (the request and the marking of its journal rows). A failure is
// printed to the console as failurePrefix + the error and swallowed, which
// leaves the journal rows for the synchronisation engine.
void runDirectWrite(const std::function<bool()>& canSync, const QString& failurePrefix,
                    const std::function<void()>& call);

// Runs job on pool, started in the order queued, with at most
// max(2, maxThreadCount / 4) such jobs running at once, so a burst of writes
// that block on the network or the database (an import) leaves the pool's
// other jobs their threads. The pool's waitForDone() covers the queued jobs.
void runBackgroundWrite(QThreadPool* pool, std::function<void()> job);

// The same on the process worker pool, so the caller does not wait for it.
void runDirectWriteInBackground(std::function<bool()> canSync, QString failurePrefix, std::function<void()> call);

} // namespace bw
