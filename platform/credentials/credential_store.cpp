/*
 * Runs keychain jobs and makes their asynchronous answers look like plain blocking calls. The
 * public methods go through run(), which starts the job on the application's thread: directly with
 * a local event loop when already there, otherwise by posting it and waiting on a future. The
 * job's result comes back as an Outcome, which the methods turn into a value, nullopt or an
 * exception. A process-wide flag, set when the application is about to quit, ends the waits of
 * workers.
 */
#include "platform/credentials/credential_store.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include "platform/state/hand_off.h"

namespace bw::platform {

namespace {

enum class Operation { read, write, remove };

// A copy of what a job answered, needed because the job deletes itself after finishing.
struct Outcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString value;
};

// The caller must connect to finished before starting the job, and must not keep the pointer
// afterwards, since the job frees itself.
QKeychain::Job* makeJob(Operation op, const QString& service, const QString& key, const QString& value)
{
    QKeychain::Job* job = nullptr;
    switch (op) {
    case Operation::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Operation::write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(value);
        job = write;
        break;
    }
    case Operation::remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a clear-text file instead of the store
    return job;
}

Outcome outcomeOf(QKeychain::Job* job)
{
    Outcome o;
    o.error = job->error();
    o.errorText = job->errorString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
        o.value = read->textData();
    return o;
}

// Once the UI loop has ended nobody serves a worker's request any more; without
// this each call still in flight at quit would hold the exit for the full limit.
std::atomic<bool> s_loopEnded{false};
std::once_flag s_quitWatch;

void watchForQuit(QCoreApplication* app)
{
    // Connected once per process, however many stores and calls ask for it. The direct connection
    // sets the flag during the signal itself, not through a later event that an ending loop might
    // never deliver.
    std::call_once(s_quitWatch, [app] {
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, app, [] { s_loopEnded = true; }, Qt::DirectConnection);
    });
}

Outcome run(Operation op, const QString& service, const QString& key, const QString& value,
            std::chrono::milliseconds timeout)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw CredentialStoreException(QStringLiteral("凭据存储不可用"));
    watchForQuit(app);

    if (QThread::currentThread() == app->thread()) {
        QKeychain::Job* job = makeJob(op, service, key, value);
        // Other UI events are handled too while this loop runs, so code on the UI thread can be
        // re-entered during a credential call.
        QEventLoop loop;
        Outcome outcome;
        bool finished = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
            outcome = outcomeOf(j);
            finished = true;
            loop.quit();
        });
        // With the loop as context, the timer cannot fire into it once this function has returned.
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        job->start();
        // A job that finished inside start() has already called quit(), which has no effect on a
        // loop not yet running; entering it then would wait for the whole timeout.
        if (!finished)
            loop.exec();
        if (!finished) {
            // The job may still answer later; it must not touch this frame then.
            QObject::disconnect(job, nullptr, &loop, nullptr);
            throw CredentialStoreException(QStringLiteral("凭据存储无响应"));
        }
        return outcome;
    }

    if (s_loopEnded)
        throw CredentialStoreException(QStringLiteral("凭据存储不可用"));
    // Shared with the posted closure and the job's handler, so an answer that comes after this
    // function gave up still has a live promise to fill. Giving up does not cancel the job: a
    // write reported as unanswered may still take effect.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    postTo(app, [op, service, key, value, promise] {
        QKeychain::Job* job = makeJob(op, service, key, value);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [promise](QKeychain::Job* j) { promise->set_value(outcomeOf(j)); });
        job->start();
    });
    // Waits in short steps so that a quit during the wait ends it too.
    constexpr std::chrono::milliseconds step{50};
    // The last step is cut to what remains: a timeout of 120 ms waits 50, 50 and then 20 ms.
    for (std::chrono::milliseconds waited{0}; waited < timeout; waited += step) {
        if (future.wait_for(std::min(step, timeout - waited)) == std::future_status::ready)
            return future.get();
        if (s_loopEnded)
            throw CredentialStoreException(QStringLiteral("凭据存储不可用"));
    }
    throw CredentialStoreException(QStringLiteral("凭据存储无响应"));
}

[[noreturn]] void raise(const QString& what, const Outcome& o)
{
    throw CredentialStoreException(what + QStringLiteral(": ") + o.errorText);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
    // Watching from construction on catches a quit that comes before the first call. Without an
    // application object yet, run() sets up the watch later.
    if (QCoreApplication* app = QCoreApplication::instance())
        watchForQuit(app);
}

std::optional<QString> KeychainCredentialStore::read(const QString& key)
{
    return readWithin(key, m_timeout);
}

std::optional<QString> KeychainCredentialStore::readWithin(const QString& key, std::chrono::milliseconds limit)
{
    // The limit can only shorten the store's own timeout: 30 s against the default 10 s still
    // waits 10 s.
    const Outcome o = run(Operation::read, m_service, key, {}, std::min(limit, m_timeout));
    // An absent entry is a normal answer, kept apart from an entry holding empty text.
    if (o.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (o.error != QKeychain::NoError)
        raise(QStringLiteral("读取凭据失败"), o);
    return o.value;
}

void KeychainCredentialStore::write(const QString& key, const QString& value)
{
    const Outcome o = run(Operation::write, m_service, key, value, m_timeout);
    if (o.error != QKeychain::NoError)
        raise(QStringLiteral("保存凭据失败"), o);
}

void KeychainCredentialStore::remove(const QString& key)
{
    const Outcome o = run(Operation::remove, m_service, key, {}, m_timeout);
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound)
        raise(QStringLiteral("删除凭据失败"), o);
}

} // namespace bw::platform
