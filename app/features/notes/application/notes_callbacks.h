#pragma once

#include <functional>

#include "platform/core/app_exception.h"

namespace bw {

// Completion of a holder's operation, on the UI thread. Either may be empty.
using OnDone = std::function<void()>;
template <typename T>
using OnValue = std::function<void(T)>;
using OnFailure = std::function<void(const AppException&)>;

// Hands the error to the caller, or writes an error record when nobody asked
// for it, so that no failure goes unseen.
void deliverFailure(const OnFailure& onFailure, const AppException& error);

} // namespace bw
