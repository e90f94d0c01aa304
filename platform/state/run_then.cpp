#include "platform/state/run_then.h"

#include <exception>

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include "platform/state/hand_off.h"
#include "platform/state/worker_pool.h"

using namespace Qt::StringLiterals;

namespace bw::platform::detail {

namespace {

void deliverError(const std::exception_ptr& error, const OnError& onError)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        onError(e);
    } catch (const std::exception& e) {
        onError(AppException(QString::fromUtf8(e.what())));
    } catch (...) {
        onError(AppException(u"未知错误"_s));
    }
}

// What the job leaves for the UI thread. Written by the worker before the
// future finishes, read on the UI thread only after it has.
struct Outcome
{
    std::shared_ptr<void> value;
    std::exception_ptr error;
};

} // namespace

void runThenErased(QObject* owner, ErasedJob job, ErasedOnValue onValue, OnError onError, QThreadPool* pool)
{
    Q_ASSERT(owner != nullptr);
    auto outcome = std::make_shared<Outcome>();
    QFutureInterface<void> promise;
    promise.reportStarted();
    // Parented to the owner: when the owner dies first, the watcher dies with
    // it and nothing is delivered (QFuture::then with a context asserts in
    // Debug builds on Qt 6.4 when the context is gone).
    auto* watcher = new QFutureWatcher<void>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, outcome, onValue = std::move(onValue), onError = std::move(onError)] {
                         watcher->deleteLater();
                         handOffAcquire(outcome.get());
                         if (outcome->error)
                             deliverError(outcome->error, onError);
                         else
                             onValue(std::move(outcome->value));
                     });
    watcher->setFuture(promise.future());
    startOnPool(pool ? *pool : workerPool(), [promise, outcome, job = std::move(job)]() mutable {
        try {
            outcome->value = job();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        handOffRelease(outcome.get());
        promise.reportFinished();
    });
}

} // namespace bw::platform::detail
