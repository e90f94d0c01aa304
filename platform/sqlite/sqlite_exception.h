#pragma once

#include <functional>

#include <QString>

#include "platform/core/app_exception.h"

namespace bw::platform {

// Every non-OK SQLite result becomes one of these; callers never see an int code.
class SqliteException : public AppException
{
public:
    SqliteException(int code, QString message);

    [[nodiscard]] int code() const noexcept { return m_code; }
    [[nodiscard]] int primaryCode() const noexcept { return m_code & 0xff; }
    [[nodiscard]] bool isBusy() const noexcept;         // locked by another connection
    [[nodiscard]] bool isNotADatabase() const noexcept; // file is not SQLite (or encrypted)
    [[nodiscard]] bool isCorrupt() const noexcept;      // a SQLite file with damaged or missing pages
    [[nodiscard]] bool isDiskFull() const noexcept;
    [[nodiscard]] bool isNotWritable() const noexcept; // the file or its folder refuses this process
    [[nodiscard]] bool isConstraint() const noexcept;

private:
    int m_code;
};

// What the failure of a damaged file says in place of SQLite's words; the
// file's path follows.
inline const QString damagedFileMessage = QStringLiteral("数据库文件已损坏或不是有效的数据库：");

// Told whenever a statement finds its file damaged (SQLITE_CORRUPT,
// SQLITE_NOTADB) or the check of its pages does, with the file's path and
// SQLite's own words, on the failing thread just before the failure is
// raised (on the check's thread). One for the process; empty: nobody.
using DamageListener = std::function<void(const QString& path, const QString& detail)>;
void setDamageListener(DamageListener listener);

// For the access layer: tells the listener, then raises the failure of a
// damaged file (damagedFileMessage + path).
[[noreturn]] void raiseDamaged(int code, const QString& path, const QString& detail);
// Only tells the listener: for a check that fails no statement.
void tellDamaged(const QString& path, const QString& detail);

} // namespace bw::platform
