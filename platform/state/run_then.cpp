#include "platform/state/run_then.h"

#include <exception>

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrentRun>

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

} // namespace

void runThenErased(QObject* owner, ErasedJob job, ErasedOnValue onValue, OnError onError, QThreadPool* pool)
{
    Q_ASSERT(owner != nullptr);
    // Parented to the owner: when the owner dies first, the watcher dies with
    // it and nothing is delivered (QFuture::then with a context asserts in
    // Debug builds on Qt 6.4 when the context is gone).
    auto* watcher = new QFutureWatcher<std::shared_ptr<void>>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, onValue = std::move(onValue), onError = std::move(onError)] {
                         watcher->deleteLater();
                         std::shared_ptr<void> value;
                         std::exception_ptr error;
                         try {
                             value = watcher->future().result();
                         } catch (const QUnhandledException& e) {
                             error = e.exception() ? e.exception() : std::current_exception();
                         } catch (...) {
                             error = std::current_exception();
                         }
                         if (error)
                             deliverError(error, onError);
                         else
                             onValue(std::move(value));
                     });
    watcher->setFuture(QtConcurrent::run(pool ? pool : &workerPool(), std::move(job)));
}

} // namespace bw::platform::detail
