/*
 * Holds the user-visible texts as inline constants, one shared object per text across the program.
 */
#pragma once

#include <QString>

// User texts of the HTTP layer, in one place so tests compare exact strings.
namespace bw::platform::http::http_messages {

using namespace Qt::StringLiterals;

inline const QString invalidAddress = u"请求地址无效"_s;
inline const QString httpsOnly = u"仅允许通过 HTTPS 连接服务"_s;
inline const QString connectionTimeout = u"连接超时"_s;
inline const QString sendTimeout = u"发送超时"_s;
inline const QString receiveTimeout = u"接收超时"_s;
inline const QString badCertificate = u"服务器证书校验失败"_s;
inline const QString badResponse = u"服务器返回错误状态"_s;
// Ends in a colon and a space because finish() appends the status number, as in 服务器返回错误状态: 404.
inline const QString badStatusPrefix = u"服务器返回错误状态: "_s;
inline const QString cancelled = u"请求已取消"_s;
inline const QString connectionError = u"网络连接失败"_s;
inline const QString requestFailed = u"网络请求失败"_s;
inline const QString uploadFileMissing = u"文件不存在"_s;
inline const QString uploadFileUnreadable = u"文件无法读取"_s;
inline const QString fileWriteFailed = u"文件写入失败"_s;
inline const QString replyCut = u"服务器回复中途断开"_s;
inline const QString replyTooLarge = u"服务器返回的数据过大，已停止接收"_s;
// Shown when the total limit runs out; that failure has the kind receiveTimeout but not the text
// of that name.
inline const QString callTooLong = u"请求耗时过长，已停止等待"_s;

} // namespace bw::platform::http::http_messages
