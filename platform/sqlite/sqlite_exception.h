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
// The same for a file another program holds and one this process may not
// write; the file's path follows each.
inline const QString lockedFileMessage = QStringLiteral("数据库文件正被其他程序占用，请关闭后重试：");
inline const QString notWritableFileMessage = QStringLiteral("没有写入权限，请检查数据库文件及其文件夹的权限：");
// A statement that found no room on the disk.
inline const QString diskFullMessage = QStringLiteral("磁盘空间不足，请清理磁盘后重试");

// What a failure with this result code tells the user in place of SQLite's
// words (path: the database file), or an empty text where SQLite's own words
// are all there is to say. Damaged files are not here: raiseDamaged words them.
[[nodiscard]] QString userMessageOf(int code, const QString& path);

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
