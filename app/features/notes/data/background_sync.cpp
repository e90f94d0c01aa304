/*
 * Runs a service write behind a gate and turns its failures into printed lines. The background
 * variant moves the same steps onto the global thread pool, so the gate is asked there too.
 */
#include "app/features/notes/data/background_sync.h"

#include <cstdio>
#include <exception>

#include <QThreadPool>

#include "platform/core/app_exception.h"

namespace bw::notes_sync {

namespace {

void printLine(const QString& line)
{
    std::fputs((line.toUtf8() + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

void runNow(const std::function<bool()>& canSync, const std::function<void()>& call, const QString& failurePrefix)
{
    try {
        // An empty gate counts as a refusal, and a gate that throws is handled like a failed call.
        if (!canSync || !canSync())
            return;
        call();
    } catch (const AppException& e) {
        // The journal rows stay, so the next synchronisation sends the change.
        printLine(failurePrefix + e.message());
    } catch (const std::exception& e) {
        printLine(failurePrefix + QString::fromUtf8(e.what()));
    }
}

void runInBackground(std::function<bool()> canSync, std::function<void()> call, QString failurePrefix)
{
    // The functions are moved into the task because the caller may have returned before it runs.
    QThreadPool::globalInstance()->start(
        [canSync = std::move(canSync), call = std::move(call), prefix = std::move(failurePrefix)] {
            runNow(canSync, call, prefix);
        });
}

} // namespace bw::notes_sync
