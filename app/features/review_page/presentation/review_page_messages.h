/*
 * Holds the fixed wording as shared constants and builds the messages that name a note with small
 * functions, which set the title between corner brackets. The four failure texts end in a
 * full-width colon so that a detail can follow them directly.
 */
#pragma once

#include <QString>

// The review page's own texts, so that tests compare them exactly.
namespace bw::review_page_messages {

using namespace Qt::StringLiterals;

inline const QString nothingDue = u"暂无可复习的笔记"_s;
inline const QString revealFirst = u"请先显示答案"_s;
inline const QString refreshFailed = u"刷新复习数据失败："_s;
inline const QString gradeFailed = u"评分失败："_s;
inline const QString cancelFailed = u"取消复习失败："_s;
inline const QString deleteFailed = u"删除笔记失败："_s;
inline const QString untitledNote = u"无标题笔记"_s;

inline const QString menuCancel = u"取消复习"_s;
inline const QString menuDelete = u"删除此笔记"_s;

inline const QString cancelTitle = u"取消复习"_s;
inline const QString cancelKeep = u"保留"_s;
inline const QString cancelConfirm = u"确认取消"_s;
inline const QString deleteTitle = u"删除笔记"_s;
inline const QString deleteKeep = u"取消"_s;
inline const QString deleteConfirm = u"删除"_s;

// The title goes in exactly as given, so an empty one leaves an empty pair of brackets; a fallback
// such as untitledNote has to be chosen before the call.
inline QString cancelQuestion(const QString& title)
{
    return u"取消后「"_s + title + u"」将不再出现在复习队列中，笔记内容保留。"_s;
}
inline QString deleteQuestion(const QString& title)
{
    return u"删除后「"_s + title + u"」及其卡片、复习记录将一并移除，不可恢复。"_s;
}
inline QString cancelled(const QString& title)
{
    return u"已取消「"_s + title + u"」的复习"_s;
}
inline QString deleted(const QString& title)
{
    return u"已删除笔记「"_s + title + u"」"_s;
}

} // namespace bw::review_page_messages
