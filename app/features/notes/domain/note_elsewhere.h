#pragma once

#include <QString>

#include "platform/core/app_exception.h"

namespace bw {

// What an open note is told when a synchronisation brought another device's
// change of it.
inline const QString noteChangedElsewhere = QStringLiteral("此笔记已在其他设备修改");
inline const QString noteDeletedElsewhere = QStringLiteral("此笔记已在其他设备删除");
inline const QString noteReplacedElsewhere = QStringLiteral("本机保存的内容已被其他设备的修改替换");

// A save of a note that is no longer live here (another device deleted it
// and a download brought the deletion). Nothing of the save was written, so
// the deleted rows stay deleted.
class NoteDeletedException : public AppException
{
public:
    NoteDeletedException()
        : AppException(noteDeletedElsewhere)
    {
    }
};

} // namespace bw
