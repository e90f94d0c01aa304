#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/core/app_exception.h"

class QObject;
class QThreadPool;

namespace bw::platform {

namespace detail {
using ErasedJob = std::function<std::shared_ptr<void>()>;
using ErasedOnValue = std::function<void(std::shared_ptr<void>)>;
using OnError = std::function<void(const AppException&)>;
void runThenErased(QObject* owner, ErasedJob job, ErasedOnValue onValue, OnError onError, QThreadPool* pool);
} // namespace detail

// Runs job on the process-wide worker pool (or on pool when given), then onValue(result) or
// onError(const AppException&) on the UI thread, but only while owner lives:
// a result that arrives after the owner is gone is dropped. An exception that
// is not an AppException reaches onError as one carrying its what() text.
// The job must not touch widgets, notifiers or the provider scope.
template <typename Job, typename OnValue, typename OnError>
void runThen(QObject* owner, Job job, OnValue onValue, OnError onError, QThreadPool* pool = nullptr)
{
    using Result = std::invoke_result_t<Job&>;
    // std::function needs copyable callables; jobs may hold move-only values.
    auto sharedJob = std::make_shared<Job>(std::move(job));
    auto sharedOnValue = std::make_shared<OnValue>(std::move(onValue));
    detail::OnError errorHandler = [e = std::make_shared<OnError>(std::move(onError))](const AppException& x) {
        (*e)(x);
    };
    if constexpr (std::is_void_v<Result>) {
        detail::runThenErased(
            owner,
            [sharedJob]() -> std::shared_ptr<void> {
                (*sharedJob)();
                return nullptr;
            },
            [sharedOnValue](std::shared_ptr<void>) { (*sharedOnValue)(); }, std::move(errorHandler), pool);
    } else {
        detail::runThenErased(
            owner, [sharedJob]() -> std::shared_ptr<void> { return std::make_shared<Result>((*sharedJob)()); },
            [sharedOnValue](std::shared_ptr<void> value) {
                (*sharedOnValue)(std::move(*std::static_pointer_cast<Result>(value)));
            },
            std::move(errorHandler), pool);
    }
}

} // namespace bw::platform
