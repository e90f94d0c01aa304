#pragma once

#include <functional>

#include <QString>

namespace bw {

// The tail of every local-first write: when a direct service write is allowed,
// run `call` (the request and the marking of its journal rows); a failure is
// printed to the console as `failureText` + the error and swallowed, which
// leaves the journal rows for the synchronisation engine.
void runDirectCall(const std::function<bool()>& canSync, const QString& failureText,
                   const std::function<void()>& call);

} // namespace bw
