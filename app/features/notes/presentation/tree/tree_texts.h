/*
 * Holds the Chinese wording shown by the folder tree: fixed labels, the opening words of error
 * messages, and small functions that build a sentence around a count or a title. The functions
 * keep no state and depend only on their arguments. Counts go through QString::number, so 1234
 * appears as 1234 without digit grouping, and titles are joined in exactly as they come.
 */
#pragma once

#include <QString>

// The folder tree's own texts, so tests compare the exact strings.
namespace bw::tree_texts {

using namespace Qt::StringLiterals;

inline const QString rootName = u"我的笔记"_s;
inline const QString collapseAll = u"全部折叠"_s;
inline const QString newFolder = u"新建文件夹"_s;
inline const QString newNote = u"新建笔记 (Ctrl+N)"_s;
inline const QString searchHint = u"搜索文件夹 / 笔记"_s;
inline const QString loadFailed = u"加载失败"_s;
inline const QString noMatch = u"无匹配结果"_s;
inline const QString move = u"移动"_s;
inline const QString remove = u"删除"_s;
inline const QString exit = u"退出"_s;
inline const QString cancel = u"取消"_s;

// The full-width colon belongs to the text, so what is appended follows it without a further
// separator.
inline const QString moveFailed = u"移动失败："_s;
inline const QString deleteFailed = u"删除失败："_s;
inline const QString moveTargetsFailed = u"加载目标文件夹失败："_s;
// Also the note list's: an action word, then the failure's own text.
inline const QString createFolderFailed = u"新建文件夹失败："_s;
inline const QString renameFailed = u"重命名失败："_s;
inline const QString setPlanFailed = u"设置复习计划失败："_s;
inline const QString renamed = u"已重命名"_s;
inline const QString planSet = u"已设置复习计划"_s;
inline const QString noNotesSelected = u"所选项目中没有笔记"_s;

inline const QString createFolderTitle = u"新建文件夹"_s;
inline const QString createLabel = u"创建"_s;
inline const QString renameFolderTitle = u"重命名文件夹"_s;
inline const QString saveLabel = u"保存"_s;
inline const QString deleteFolderTitle = u"删除文件夹"_s;
inline const QString deleteNoteTitle = u"删除笔记"_s;
inline const QString deleteSelectionTitle = u"删除所选项目"_s;

[[nodiscard]] inline QString selectedCount(qsizetype n)
{
    return u"已选 "_s + QString::number(n) + u" 项"_s;
}
[[nodiscard]] inline QString batchLabel(qsizetype n)
{
    return u"移动 "_s + QString::number(n) + u" 个项目"_s;
}
[[nodiscard]] inline QString alreadyIn(const QString& target)
{
    // Joined with + rather than arg(), so a target named "%1" is shown as it is and not taken for
    // a placeholder.
    return u"已在「"_s + target + u"」中"_s;
}
[[nodiscard]] inline QString allAlreadyIn(const QString& target)
{
    return u"所选项目已在「"_s + target + u"」中"_s;
}
[[nodiscard]] inline QString moved(qsizetype n, const QString& target)
{
    // With n = 3 and target "A" this gives 已移动 3 个项目到「A」; a count of 0 gets no wording of its own.
    return u"已移动 "_s + QString::number(n) + u" 个项目到「"_s + target + u"」"_s;
}
[[nodiscard]] inline QString deletedOne(const QString& title)
{
    return u"已删除「"_s + title + u"」"_s;
}
[[nodiscard]] inline QString deletedMany(qsizetype n)
{
    return u"已删除 "_s + QString::number(n) + u" 个项目"_s;
}
[[nodiscard]] inline QString deleteFolderText(const QString& title)
{
    // The text promises that subfolders, notes and review tasks go with the folder, so it must
    // change together with what the deletion covers.
    return u"确定删除文件夹「"_s + title + u"」吗？其中全部子文件夹、笔记、复习任务将一并删除。"_s;
}
[[nodiscard]] inline QString deleteNoteText(const QString& title)
{
    return u"确定删除笔记「"_s + title + u"」吗？笔记内容与复习任务将一并删除。"_s;
}
[[nodiscard]] inline QString deleteSelectionText(qsizetype n)
{
    return u"确定删除选中的 "_s + QString::number(n)
        + u" 个项目吗？选中文件夹中的全部子文件夹、笔记、复习任务将一并删除。"_s;
}
[[nodiscard]] inline QString planSetFor(qsizetype n)
{
    return u"已为 "_s + QString::number(n) + u" 个笔记设置复习计划"_s;
}

} // namespace bw::tree_texts
