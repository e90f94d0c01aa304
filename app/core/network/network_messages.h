#pragma once

#include <QString>

namespace bw::network_messages {

inline const QString offline = QStringLiteral("网络连接失败，请检查网络设置");
inline const QString timeout = QStringLiteral("网络请求超时，请检查网络后重试");
inline const QString watchdogReason = QStringLiteral("网络请求超时");
inline const QString requestFailed = QStringLiteral("请求失败");
// A call that needs a sign-in, refused before it was sent.
inline const QString notSignedIn = QStringLiteral("未登录，请先登录");
inline const QString unexpectedReply = QStringLiteral("服务器返回的数据格式不正确");

} // namespace bw::network_messages
