#include "app/features/review/data/background_call.h"

#include <exception>

#include <QDebug>

#include "platform/core/app_exception.h"
#include "platform/http/http_types.h"

namespace bw {

namespace {

// A request failure prints its kind, message, address and status only: its
// request carries the bearer header and the body.
QString errorText(const std::exception& e)
{
    if (const auto* failure = dynamic_cast<const platform::http::RequestFailure*>(&e))
        return failure->toString();
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

} // namespace

void runDirectCall(const std::function<bool()>& canSync, const QString& failureText,
                   const std::function<void()>& call)
{
    try {
        if (!canSync())
            return;
        call();
    } catch (const std::exception& e) {
        qInfo().noquote() << failureText + errorText(e);
    }
}

} // namespace bw
