/*
 * Gathers the texts as inline constants, so the files that include this header share one object of
 * each. Some are complete sentences, some are prefixes to which the caller adds a detail, and some
 * hold %1, %2 or %3 for QString::arg to fill. The kind shows only in the text itself, so a change
 * to a marker or to the end of a prefix must be matched where the text is used.
 */
#pragma once

#include <QString>

// Every user-facing and log text of the AI generation, so tests compare exact strings.
namespace bw::ai_messages {

using namespace Qt::StringLiterals;

// Model configuration
inline const QString loadConfigFailed = u"[AiSettings] 加载模型配置失败: "_s;
inline const QString connectFailedPrefix = u"连接失败："_s;
inline const QString baseUrlWithoutHost = u"baseURL 无效：缺少主机名"_s;

// Chat client
inline const QString invalidContent = u"模型未返回有效内容，请重试或更换模型"_s;
inline const QString callFailedPrefix = u"调用模型失败："_s;
inline const QString timeout = u"模型服务连接超时，请检查网络或 baseURL"_s;
inline const QString unreachable = u"无法连接到模型服务，请检查网络或 baseURL 是否正确"_s;
inline const QString requestFailedPrefix = u"网络请求失败："_s;
// The texts for 404 and 429 have their number written in; this one leaves %1 in the brackets and
// needs arg before it is shown.
inline const QString keyRejected = u"API Key 无效或无权限，请检查后重试（%1）"_s;
inline const QString notFound = u"接口地址或模型名不存在，请检查 baseURL / 模型名（404）"_s;
inline const QString rateLimited = u"调用频率或额度超限（429），请稍后重试或检查账户余额"_s;
inline const QString unsupportedInput =
    u"当前模型不支持该输入类型，请更换支持图片/文件的模型（如 GPT-4o、Qwen-VL、GLM-4V）"_s;
inline const QString rejectedPrefix = u"请求被拒绝："_s;
inline const QString badRequest = u"请求参数错误（400）"_s;
inline const QString serviceError = u"模型服务返回错误（%1）"_s;
inline const QString replyNotJson = u"回复不是有效的 JSON"_s;
inline const QString replyNotObject = u"回复不是 JSON 对象"_s;
inline const QString replyCut = u"模型服务的回复中途断开，请重试"_s;
inline const QString replyTooLarge = u"模型回复超过 %1 MB，已停止接收"_s;
inline const QString replyTooSlow = u"模型在 %1 分钟内未完成回复，已停止等待，请重试或减少输入"_s;

// Generator
inline const QString noJsonArray = u"模型输出中未找到 JSON 数组"_s;
inline const QString notJsonArray = u"模型输出不是 JSON 数组"_s;

// Documents
inline const QString fileUnreadable = u"无法读取文件「%1」：%2"_s;
// The 20 MB is part of the text, so it does not follow a changed limit by itself.
inline const QString fileTooLarge = u"文件「%1」超过 20 MB，无法处理"_s;
inline const QString oldWordFile = u"不支持旧版 Word 文档「%1」（.doc），请另存为 .docx 后重试"_s;
inline const QString binaryFile = u"文件「%1」不是文本、PDF 或 Word 文档，无法提取文字"_s;
inline const QString pdfUnreadable = u"无法读取 PDF 文件「%1」"_s;
inline const QString pdfLocked = u"PDF 文件「%1」已加密，无法提取文字"_s;
inline const QString wordUnreadable = u"无法读取 Word 文档「%1」"_s;
inline const QString wordTooLarge = u"Word 文档「%1」的内容过多，请拆分后重试"_s;
inline const QString noText = u"文件「%1」中没有可提取的文字"_s;
// %2 counts in units of ten thousand characters: a limit of 200000 has to be passed as 20.
inline const QString documentTooLong = u"文件「%1」的文字超过 %2 万字，请拆分后重试"_s;
inline const QString sourceTooLong = u"内容超过 %1 万字，请缩短后重试"_s;
inline const QString nationalCodecMissing = u"[DocumentText] GB18030 不可用，按 UTF-8 读取: "_s;

// Workflow
inline const QString configMissing = u"尚未配置 AI 模型，请先在设置中填写模型 API Key"_s;
inline const QString noCurrentUser = u"当前没有登录的用户，无法保存生成的笔记"_s;
inline const QString unsupportedInputType = u"不支持的输入类型: "_s;
inline const QString noFiles = u"请至少选择一个文件"_s;
inline const QString calling = u"正在调用 AI 模型..."_s;
inline const QString preparing = u"准备处理 %1 个文件..."_s;
inline const QString processing = u"正在处理 %1/%2 (%3)..."_s;
inline const QString generated = u"已生成 %1 道题"_s;
inline const QString generatedWithFailures = u"已生成 %1 道题（%2 个文件失败）"_s;
// Begins with a comma because it continues a sentence such as generated and cannot stand alone.
inline const QString tooLongLeftOut = u"，%1 道题内容超过单张卡片 1 MB 的上限，未导入"_s;
inline const QString allFilesFailed = u"所有文件处理失败"_s;
inline const QString allFilesFailedReason = u"AI 生成全部失败，请检查网络或模型配置"_s;
inline const QString allInputsFailedReason = u"所选文件都无法用于生成，请更换文件后重新选择"_s;
inline const QString aiCallFailedPrefix = u"AI 调用失败："_s;
inline const QString generationFailedPrefix = u"生成失败："_s;
inline const QString cancelled = u"已取消生成"_s;
inline const QString containerKept = u"[AiNotifier] 空的结果文件夹未能删除 | error="_s;
inline const QString containerPrefix = u"AI分析 "_s;
inline const QString untitledNote = u"AI 生成笔记"_s;
// Giving both values to one arg call keeps a "%2" inside a file name from being filled as a
// marker, which chained calls would do.
inline const QString batchFileFailed = u"[AiNotifier] 批量文件处理失败 | file=%1 | error=%2"_s;
inline const QString taskSkipped = u"[AiNotifier] 跳过复习任务创建 | noteId=%1 | error=%2"_s;
inline const QString syncUnfinished = u"[AiNotifier] 导入后后台同步未完成 | error="_s;

} // namespace bw::ai_messages
