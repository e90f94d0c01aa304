#include "app/app/startup/instance_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace bw {

namespace {

// Each request appends a line, so the holder sees a change every time.
void askToTheFront(const QString& frontFile)
{
    QFile file(frontFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

} // namespace

std::unique_ptr<InstanceGuard> InstanceGuard::claim(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QString frontFile = dir.filePath(frontFileName);
    auto lock = std::make_unique<QLockFile>(dir.filePath(lockFileName));
    // Held for the whole run: only a holder that no longer runs makes it stale,
    // never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return std::unique_ptr<InstanceGuard>(new InstanceGuard(std::move(lock), frontFile));
    if (lock->error() == QLockFile::LockFailedError) {
        askToTheFront(frontFile);
        return nullptr;
    }
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(nullptr, frontFile));
}

InstanceGuard::InstanceGuard(std::unique_ptr<QLockFile> lock, const QString& frontFile)
    : m_lock(std::move(lock))
    , m_frontFile(frontFile)
{
    if (!m_lock)
        return;
    QFile file(m_frontFile);
    // Emptied, so that it never grows past the requests of one run.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
    m_watcher.addPath(m_frontFile);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // A file replaced rather than written is watched no longer.
        if (!m_watcher.files().contains(m_frontFile))
            m_watcher.addPath(m_frontFile);
        emit frontRequested();
    });
}

InstanceGuard::~InstanceGuard()
{
    // While the lock is still held: once it is gone, the file may be the next run's.
    if (m_lock)
        QFile::remove(m_frontFile);
}

} // namespace bw
