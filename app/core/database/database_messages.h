#pragma once

#include <QString>

#include "platform/sqlite/sqlite_exception.h"

namespace bw::database_messages {

using namespace Qt::StringLiterals;

// Each is followed by the file's path.
inline const QString notADatabase = platform::damagedFileMessage;
inline const QString locked = platform::lockedFileMessage;
inline const QString diskFull = u"磁盘空间不足，请清理磁盘后再打开："_s;
inline const QString notWritable = platform::notWritableFileMessage;
// %1: the file's schema version, %2: the newest version this build knows.
inline const QString newerSchema = u"数据库版本 %1 高于本应用支持的版本 %2，请升级应用后再打开："_s;
inline const QString openFailed = u"打开数据库失败："_s;
inline const QString reentrantOpen = u"数据库正在打开，不能在打开过程中再次访问数据库"_s;

} // namespace bw::database_messages
