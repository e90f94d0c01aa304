/*
 * Runs a service write and prints a standard exception instead of letting it reach the caller. The
 * background form queues the same function on the global thread pool.
 */
#include "app/features/sync/data/direct_write.h"

#include <exception>

#include <QThreadPool>

#include "app/utils/logging/console_line.h"
#include "platform/core/app_exception.h"
#include "platform/http/http_types.h"

namespace bw {

namespace {

// A request failure prints its kind, message, address and status only: its
// request carries the bearer header and the body.
QString errorText(const std::exception& e)
{
    if (const auto* failure = dynamic_cast<const platform::http::RequestFailure*>(&e))
        return failure->toString();
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

} // namespace

void runDirectWrite(const std::function<bool()>& canSync, const QString& failurePrefix,
                    const std::function<void()>& call)
{
    try {
        // An empty canSync means not allowed; calling it would throw. The check sits inside the
        // try, so its own failure is printed as well.
        if (!canSync || !canSync())
            return;
        call();
    } catch (const std::exception& e) {
        printConsoleLine(failurePrefix + errorText(e));
    }
}

void runDirectWriteInBackground(std::function<bool()> canSync, QString failurePrefix, std::function<void()> call)
{
    // The job owns its arguments because it may run after the caller has returned. canSync is
    // asked when the job runs, not when it is queued.
    QThreadPool::globalInstance()->start([canSync = std::move(canSync), prefix = std::move(failurePrefix),
                                          call = std::move(call)] { runDirectWrite(canSync, prefix, call); });
}

} // namespace bw
