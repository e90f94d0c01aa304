#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "platform/core/app_exception.h"

namespace bw {

class ReviewRepository;

// Completion callbacks of the review holders, run on the UI thread. Exactly
// one of them runs, unless the holder is gone by then.
using ReviewDone = std::function<void()>;
using ReviewFailed = std::function<void(const AppException&)>;

// What every review holder reads at the moment of each operation, on the UI
// thread: the current user's id ("" without a user) and the repository.
struct ReviewStateAccess
{
    std::function<QString()> currentUserId;
    std::function<std::shared_ptr<ReviewRepository>()> repository;
};

} // namespace bw
