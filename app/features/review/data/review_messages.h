#pragma once

#include <QString>

namespace bw::review_messages {

using namespace Qt::StringLiterals;

inline const QString taskNotFound = u"任务不存在"_s;
inline const QString invalidGrade = u"无效的评分: grade="_s; // followed by the grade

// Console diagnostics of the background service calls, each followed by the error.
inline const QString syncPlanFailed = u"[ReviewRepository] 同步计划到服务器失败: "_s;
inline const QString syncTaskFailed = u"[ReviewRepository] 同步任务到服务器失败: "_s;
inline const QString syncTasksFailed = u"[ReviewRepository] 批量同步任务到服务器失败: "_s;
inline const QString syncTaskUpdatesFailed = u"[ReviewRepository] 批量同步更新任务到服务器失败: "_s;
inline const QString syncDeleteTasksFailed = u"[ReviewRepository] 批量同步删除任务到服务器失败: "_s;
inline const QString syncCompletionFailed = u"[ReviewRepository] 同步任务完成状态到服务器失败: "_s;
inline const QString readInitialStabilityFailed = u"[SM19] _readInitialStability 读取失败: "_s;

} // namespace bw::review_messages
