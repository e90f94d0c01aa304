#pragma once

#include <functional>
#include <unordered_map>

#include <QString>
#include <QVariant>

#include "engine/engine_export.h"

namespace bw::engine {

struct MethodCall
{
    QString method;
    QVariant arguments; // usually a QVariantMap; JSON-like values only
};

struct MethodResult
{
    enum class Status { success, error, notImplemented };

    Status status = Status::notImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    [[nodiscard]] static MethodResult success(QVariant value = {})
    {
        return {Status::success, std::move(value), {}, {}};
    }
    [[nodiscard]] static MethodResult error(QString code, QString message)
    {
        return {Status::error, {}, std::move(code), std::move(message)};
    }
    [[nodiscard]] static MethodResult notImplemented() { return {}; }
    [[nodiscard]] bool isSuccess() const { return status == Status::success; }
};

using MethodHandler = std::function<MethodResult(const MethodCall&)>;

// Named channels: a plug-in sets the handler of its channel, the application
// calls methods on it. Calls run on the UI thread and return their result.
class BW_ENGINE_EXPORT MethodChannelHub
{
public:
    void setHandler(const QString& channel, MethodHandler handler); // an empty handler removes it
    [[nodiscard]] bool hasHandler(const QString& channel) const;
    [[nodiscard]] MethodResult invoke(const QString& channel, const QString& method,
                                      const QVariant& arguments = {}) const;

private:
    std::unordered_map<QString, MethodHandler> m_handlers;
};

} // namespace bw::engine
