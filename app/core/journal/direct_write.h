#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

class QThreadPool;

namespace bw {

// Whose write a direct write is, and of which entities. While an unanswered
// upload carries one of them the write is not sent: the service could store
// the upload's older copy after it and take that for the newer change. The
// journal rows stay, and the next cycle sends the entities as they are then.
struct DirectWriteOf
{
    QString userId;
    QStringList entityIds;
};

// The tail of every local-first write: when a direct service write is allowed
// and no upload carries its entities, run `call` (the request and the marking
// of its journal rows). A failure is printed to the console as failurePrefix +
// the error and swallowed, which leaves the journal rows for the
// synchronisation engine.
void runDirectWrite(const DirectWriteOf& of, const std::function<bool()>& canSync, const QString& failurePrefix,
                    const std::function<void()>& call);

// While one is open on a thread, the direct writes started there through
// runDirectWriteOrHold wait in it instead of going out, so that a caller who
// holds a transaction does not hold the database across the network. run(),
// called once the transaction has committed, hands them to the background
// writes in order; what is never run stays in the journal for the
// synchronisation engine.
class HeldDirectWrites
{
public:
    HeldDirectWrites();
    ~HeldDirectWrites();
    HeldDirectWrites(const HeldDirectWrites&) = delete;
    HeldDirectWrites& operator=(const HeldDirectWrites&) = delete;

    // Closes the hold, then sends what it held, in order, on the background
    // writes of the worker pool (each as runDirectWrite would).
    void run();

private:
    friend void runDirectWriteOrHold(DirectWriteOf of, std::function<bool()> canSync, QString failurePrefix,
                                     std::function<void()> call);
    void close();

    HeldDirectWrites* m_outer;
    bool m_open = true;
    std::vector<std::function<void()>> m_held;
};

// runDirectWrite, or held by the thread's open HeldDirectWrites. call must
// own what it uses: it may run after the caller has returned.
void runDirectWriteOrHold(DirectWriteOf of, std::function<bool()> canSync, QString failurePrefix,
                          std::function<void()> call);

// Runs job on pool, started in the order queued, with at most
// max(2, maxThreadCount / 4) such jobs running at once, so a burst of writes
// that block on the network or the database (an import) leaves the pool's
// other jobs their threads. The pool's waitForDone() covers the queued jobs.
void runBackgroundWrite(QThreadPool* pool, std::function<void()> job);

// The same on the process worker pool, so the caller does not wait for it.
void runDirectWriteInBackground(DirectWriteOf of, std::function<bool()> canSync, QString failurePrefix,
                                std::function<void()> call);

// runDirectWriteInBackground, except that while an unanswered upload carries
// one of the entities the write waits, and goes out once the upload is
// answered, instead of being left to the next cycle.
void runDirectWriteAfterUploads(QString userId, QStringList entityIds, std::function<bool()> canSync,
                                QString failurePrefix, std::function<void()> call);

} // namespace bw
