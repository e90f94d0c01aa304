/*
 * Checks that a folder's lock belongs to one InstanceGuard at a time. While a guard holds it, a
 * further claim on that folder yields null and raises frontRequested on the holder; destroying the
 * holder frees the folder. A lock file naming an ended process must not block a claim.
 */
#include <memory>

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app/startup/instance_guard.h"

namespace bw {
namespace {

TEST(InstanceGuard, ALaterStartOnTheSameFolderAsksTheFirstToTheFrontAndGetsNothing)
{
    QTemporaryDir folder;
    QTemporaryDir otherFolder;
    ASSERT_TRUE(folder.isValid() && otherFolder.isValid());
    std::unique_ptr<InstanceGuard> first = InstanceGuard::claim(folder.path());
    ASSERT_TRUE(first && first->holdsLock());
    int asked = 0;
    QObject::connect(first.get(), &InstanceGuard::frontRequested, [&] { ++asked; });

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_TRUE(InstanceGuard::claim(folder.path()) == nullptr);
        // qWaitFor keeps the event loop running so that the signal can arrive; the count must
        // reach 1 after the first extra claim and 2 after the second.
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked == start; }, 10000));
    }
    const std::unique_ptr<InstanceGuard> elsewhere = InstanceGuard::claim(otherFolder.path());
    EXPECT_TRUE(elsewhere && elsewhere->holdsLock());

    first.reset(); // the first run ended
    const std::unique_ptr<InstanceGuard> next = InstanceGuard::claim(folder.path());
    EXPECT_TRUE(next && next->holdsLock());
}

TEST(InstanceGuard, ALockLeftByAProcessThatEndedDoesNotBlockAStart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lockPath = folder.filePath(InstanceGuard::lockFileName);
    // A lock as a run writes it, left behind by a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    // Read before the process finishes, because QProcess reports 0 once nothing is running.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QByteArray contents;
    {
        QLockFile lock(lockPath);
        ASSERT_TRUE(lock.tryLock(0));
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Copied while the lock is held, since QLockFile removes its file on release.
        contents = file.readAll();
    }
    QFile left(lockPath);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    // The first line holds the pid, so only the text before the first newline is swapped and the
    // rest stays as QLockFile wrote it.
    left.write(QByteArray::number(endedPid) + contents.mid(contents.indexOf('\n')));
    left.close();

    const std::unique_ptr<InstanceGuard> guard = InstanceGuard::claim(folder.path());
    EXPECT_TRUE(guard && guard->holdsLock());
}

} // namespace
} // namespace bw
