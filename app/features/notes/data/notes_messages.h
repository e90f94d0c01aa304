/*
 * Holds the Chinese texts for refused folder operations and the prefixes of console lines; as
 * inline constants they are one object each across the program.
 */
#pragma once

#include <QString>

namespace bw::notes_messages {

using namespace Qt::StringLiterals;

inline const QString moveOntoItself = u"不能移动到自己"_s;
inline const QString moveTargetMissing = u"目标文件夹不存在"_s;
inline const QString folderDeleted = u"此文件夹已被删除"_s;

// Console diagnostics of the direct service calls, each followed by the error.
inline const QString syncFolderFailed = u"[FolderServer] 同步文件夹到服务器失败: "_s;
inline const QString syncBatchDeleteFailed = u"[FolderServer] 同步批量删除文件夹到服务器失败: "_s;
inline const QString syncMoveFailed = u"[FolderServer] 同步移动操作失败: "_s;
inline const QString syncCardsFailed = u"[NoteCardServer] 批量同步卡片到服务器失败: "_s;

// A plain separator line, while the text below it ends ready for the data.
inline const QString partialUpdateRule = u"========================================"_s;
inline const QString partialUpdateData = u"部分更新数据: "_s;

} // namespace bw::notes_messages
