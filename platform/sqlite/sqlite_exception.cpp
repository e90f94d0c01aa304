/*
 * Sorts SQLite result codes into kinds of failure and words some of them for the user.
 * raiseDamaged() tells the process's one damage listener and then throws; that listener is shared
 * state behind a mutex.
 */
#include "platform/sqlite/sqlite_exception.h"

#include <mutex>
#include <utility>

#include <sqlite3.h>

namespace bw::platform {

namespace {

std::mutex s_listenerMutex;
DamageListener s_damageListener; // guarded by s_listenerMutex

} // namespace

void setDamageListener(DamageListener listener)
{
    std::scoped_lock lock(s_listenerMutex);
    s_damageListener = std::move(listener);
}

void tellDamaged(const QString& path, const QString& detail)
{
    DamageListener listener;
    {
        std::scoped_lock lock(s_listenerMutex);
        // The copy is called after the lock is released, so a listener that itself calls
        // setDamageListener does not deadlock.
        listener = s_damageListener;
    }
    if (listener)
        listener(path, detail);
}

void raiseDamaged(int code, const QString& path, const QString& detail)
{
    // Comes first because nothing after the throw runs.
    tellDamaged(path, detail);
    throw SqliteException(code, damagedFileMessage + path);
}

QString userMessageOf(int code, const QString& path)
{
    // Built only to ask its questions, not to be thrown, so it needs no message.
    const SqliteException probe(code, {});
    if (probe.isDiskFull())
        return diskFullMessage;
    if (probe.isBusy())
        return lockedFileMessage + path;
    if (probe.isNotWritable())
        return notWritableFileMessage + path;
    return {};
}

SqliteException::SqliteException(int code, QString message)
    : AppException(std::move(message))
    , m_code(code)
{
}

bool SqliteException::isBusy() const noexcept
{
    // Extended codes count too: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    return primaryCode() == SQLITE_BUSY || primaryCode() == SQLITE_LOCKED;
}

bool SqliteException::isNotADatabase() const noexcept
{
    return primaryCode() == SQLITE_NOTADB;
}

bool SqliteException::isCorrupt() const noexcept
{
    return primaryCode() == SQLITE_CORRUPT;
}

bool SqliteException::isDiskFull() const noexcept
{
    return primaryCode() == SQLITE_FULL;
}

bool SqliteException::isNotWritable() const noexcept
{
    return primaryCode() == SQLITE_READONLY || primaryCode() == SQLITE_CANTOPEN || primaryCode() == SQLITE_PERM;
}

bool SqliteException::isConstraint() const noexcept
{
    return primaryCode() == SQLITE_CONSTRAINT;
}

} // namespace bw::platform
