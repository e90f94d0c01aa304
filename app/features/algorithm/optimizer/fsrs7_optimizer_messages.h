/*
 * Holds the Chinese texts that the optimizer shows in its state or writes to the log. Some are
 * fragments: the provisional pair encloses the required review count, and the shown failure texts
 * end in a colon for the error to follow.
 */
#pragma once

#include <QString>

namespace bw::fsrs7_optimizer_messages {

using namespace Qt::StringLiterals;

inline const QString converged = u"个性化权重已应用。"_s;
inline const QString provisionalBefore = u"已应用临时权重（复习记录不足 "_s;
inline const QString provisionalAfter = u" 条）。"_s;
inline const QString samples = u" 训练样本："_s;
inline const QString rolledBack = u"已恢复默认参数"_s;
inline const QString loadFailed = u"加载失败: "_s;
inline const QString trainFailed = u"训练失败: "_s;
inline const QString rollbackFailed = u"回滚失败: "_s;
inline const QString loadFailedRecord = u"[FSRS7] 加载优化器状态失败"_s;
inline const QString trainFailedRecord = u"[FSRS7] 训练失败 | userId="_s;
inline const QString trainedRecord = u"[FSRS7] 训练完成: "_s;
// The run was stopped because its controller went away; nobody sees it.
inline const QString trainingStopped = u"训练已停止"_s;

} // namespace bw::fsrs7_optimizer_messages
