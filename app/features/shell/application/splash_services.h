#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "platform/state/provider.h"

namespace bw {

// What the start-up sequence needs of the rest of the application. The
// repository calls run on the worker pool; the others on the UI thread.
struct SplashServices
{
    std::function<std::optional<QString>()> readConsentVersion;
    std::function<void(const QString& version)> saveConsentVersion;
    std::function<QString()> readGuestUserId;
    std::function<void(const QString& userId)> repairNullUserIds; // may throw
    std::function<void()> startUpdateCheck;
    std::function<void(int code)> exitProcess;
};
extern const platform::Provider<SplashServices> splashServicesProvider;

} // namespace bw
