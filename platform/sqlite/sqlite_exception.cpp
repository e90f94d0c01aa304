#include "platform/sqlite/sqlite_exception.h"

#include <utility>

#include <sqlite3.h>

namespace bw::platform {

SqliteException::SqliteException(int code, QString message)
    : AppException(std::move(message))
    , m_code(code)
{
}

bool SqliteException::isBusy() const noexcept
{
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
