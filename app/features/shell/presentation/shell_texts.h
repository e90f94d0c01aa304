/*
 * Holds the fixed Chinese wording of the shell: guest entry and account menu, sync states, the
 * question before closing a window with unsent input, and notes for unfinished features. The
 * constants are inline, so all files that include them share one QString object each.
 */
#pragma once

#include <QString>

namespace bw::shellText {

using namespace Qt::StringLiterals;

inline const QString productName = u"Orlenna"_s;

inline const QString guestLetter = u"游"_s;
inline const QString guestToolTip = u"游客模式 · 点击登录"_s;
inline const QString menuSync = u"手动同步"_s;
inline const QString menuLogout = u"退出登录"_s;
// The user went back to an edit that could not be stored.
inline const QString signOutHeldBack = u"未退出登录：笔记的修改尚未保存"_s;

inline const QString synced = u"已同步"_s;
// %1: the number of journal rows not yet on the service.
inline const QString pendingSync = u"待同步 %1"_s;
inline const QString syncing = u"同步中…"_s;
inline const QString syncFailed = u"同步失败"_s;
inline const QString syncNowHint = u"点击立即同步"_s;
inline const QString syncingHint = u"同步中，请稍候…"_s;
// Ends in a full-width colon because a reason is meant to follow; syncFailed is the wording that
// stands alone.
inline const QString syncFailedPrefix = u"同步失败："_s;
inline const QString syncRetryHint = u"同步失败，点击重试"_s;
inline const QString signInForSync = u"登录后可使用云同步"_s;
inline const QString closeWithTypedInputTitle = u"关闭窗口"_s;
inline const QString closeWithTypedInputText = u"对话框中输入的内容尚未提交，关闭窗口后将不会保留。"_s;
inline const QString closeWithTypedInputKeep = u"返回"_s;
// Same wording as the title, but a separate constant, so either can change alone.
inline const QString closeWithTypedInputConfirm = u"关闭窗口"_s;
inline const QString localEditsReplaced = u"同步完成：其他设备的修改或删除替换了本机尚未上传的修改"_s;
inline const QString signInRefused = u"登录已失效，请重新登录"_s;

inline const QString underConstruction = u"（开发中）"_s;
inline const QString comingLater = u"该功能将在后续版本中提供"_s;

} // namespace bw::shellText
