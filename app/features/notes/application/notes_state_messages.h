/*
 * Holds the notes state code's texts for the user and its error-record prefixes, as inline
 * constants that every including file shares.
 */
#pragma once

#include <QString>

namespace bw::notes_state_messages {

using namespace Qt::StringLiterals;

inline const QString selectItemsToDelete = u"请选择要删除的项目"_s;
inline const QString selectItemsToMove = u"请选择要移动的项目"_s;
inline const QString untitledNote = u"无标题笔记"_s;

// Error records, each followed by its details.
inline const QString loadFoldersFailed = u"[FolderNotifier] 加载文件夹失败: "_s;
// Ends in an equals sign, so the id has to follow directly.
inline const QString folderListTimeout = u"folderListProvider 加载超时，parentId="_s;
inline const QString createTaskFailed = u"创建复习任务失败: noteId="_s;
inline const QString uploadImageFailed = u"[RichTextImageNotifier] 上传图片失败"_s;
inline const QString unhandledFailure = u"[NotesState] 操作失败"_s;

} // namespace bw::notes_state_messages
