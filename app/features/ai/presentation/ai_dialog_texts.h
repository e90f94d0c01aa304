/*
 * Holds the Chinese labels, hints and messages of the dialog as constants. Some are whole
 * sentences, some carry %1 or %2 places that the caller must fill with arg before display, and
 * some end in a full-width colon so that an error message can be appended. The dialog code reads
 * them through a namespace alias.
 */
#pragma once

#include <QString>

// The generation dialog's texts, so tests compare exact strings.
namespace bw::ai_dialog_texts {

using namespace Qt::StringLiterals;

inline const QString title = u"AI 生成笔记"_s;
inline const QString close = u"关闭"_s;
inline const QString notice =
    u"内容由 AI（%1）生成，可能存在不准确之处，请注意甄别。生成结果将以「AI 生成」角标标识。"_s;
// Fills the %1 of notice while no model is configured, which then reads "内容由 AI（AI）生成".
inline const QString noModel = u"AI"_s;
inline const QString back = u"返回"_s;
inline const QString textHint = u"粘贴或输入需要生成笔记的文字内容…"_s;
inline const QString pickImages = u"点击选择图片（可多选）"_s;
inline const QString pickDocuments = u"点击选择文档（可多选）"_s;
inline const QString supported = u"支持 jpg / png / pdf / docx / txt / md"_s;
inline const QString pickAgain = u"重新选择"_s;
inline const QString types = u"题型"_s;
inline const QString total = u"共 %1 题"_s;
// Put back on the start button after a submission ends, since the label is blank while the spinner
// turns.
inline const QString start = u"开始生成"_s;
inline const QString noCounts = u"请至少为一种题型设置生成数量"_s;
inline const QString noText = u"请输入文字内容"_s;
inline const QString noFiles = u"请先选择文件"_s;
inline const QString submitFailed = u"提交失败："_s;
inline const QString pickFailed = u"无法打开文件选择："_s;
inline const QString analyzing = u"AI 正在分析内容…"_s;
inline const QString runInBackground = u"后台运行，关闭窗口"_s;
inline const QString backgroundNote = u"任务在后台继续，可在笔记列表查看生成结果"_s;
inline const QString done = u"分析完成，共生成 %1 组问答"_s;
inline const QString selectAll = u"全选"_s;
inline const QString failedFiles = u"%1 个文件未能生成笔记："_s;
inline const QString tooLong = u"另有 %1 道题内容超过单张卡片 1 MB 的上限，未导入"_s;
inline const QString nothingFound = u"未识别出有效问答，请更换素材重试"_s;
// Takes two values in order: arg(3).arg(10) gives "已选择 3 / 10 组", because arg replaces the
// lowest-numbered place first.
inline const QString selected = u"已选择 %1 / %2 组"_s;
inline const QString later = u"稍后处理"_s;
inline const QString importSelected = u"导入选中笔记"_s;
inline const QString question = u"问"_s;
inline const QString answer = u"答"_s;
inline const QString easy = u"简单"_s;
inline const QString medium = u"中等"_s;
inline const QString hard = u"困难"_s;
inline const QString noneSelected = u"请至少选择一个问答对"_s;
// The number comes from what the import call returns, not from counting the ticked pairs.
inline const QString imported = u"已导入 %1 篇笔记"_s;
inline const QString importFailed = u"导入失败："_s;
inline const QString failed = u"生成失败"_s;
inline const QString tryLater = u"请稍后重试"_s;
inline const QString inputAgain = u"重新输入"_s;
inline const QString retry = u"重试"_s;
inline const QString retryFailed = u"重试失败："_s;
inline const QString openSettings = u"去设置"_s;
inline const QString cancel = u"取消"_s;
inline const QString configMissingTitle = u"尚未配置 AI 模型"_s;
inline const QString configMissingText =
    u"本软件不提供 AI 生成服务，请先在设置中填写您自己的模型 API Key（如 DeepSeek、GPT、通义千问等）。"_s;

} // namespace bw::ai_dialog_texts
