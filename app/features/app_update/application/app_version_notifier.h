#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "app/features/app_update/domain/app_version_info.h"
#include "platform/state/state_notifier.h"

namespace bw {

class AppVersionApi;
class StorageService;

inline constexpr auto ignoredUpdateVersionKey = "ignored_update_version";

struct AppVersionState
{
    std::optional<AppVersionInfo> versionInfo;
    bool isChecking = false;
    std::optional<QString> ignoredVersion;
    std::optional<QString> error;
    QString currentVersion;
    int currentBuildNumber = 0;

    // A field not given keeps its value, except error, which always takes the
    // given one: a copy without an error clears it.
    struct Changes {
        std::optional<AppVersionInfo> versionInfo = {};
        std::optional<bool> isChecking = {};
        std::optional<QString> ignoredVersion = {};
        std::optional<QString> error = {};
        std::optional<QString> currentVersion = {};
        std::optional<int> currentBuildNumber = {};
    };
    [[nodiscard]] AppVersionState copyWith(const Changes& c) const;
    [[nodiscard]] bool shouldShowUpdateDialog() const;
    bool operator==(const AppVersionState&) const = default;
};

class AppVersionNotifier final : public platform::StateNotifier<AppVersionState>
{
    Q_OBJECT
public:
    using VersionQuery = std::function<AppVersion()>;   // may throw
    using Clock = std::function<std::int64_t()>;       // milliseconds

    // Starts loading the ignored version and the running version at once.
    AppVersionNotifier(std::shared_ptr<AppVersionApi> api, std::shared_ptr<StorageService> storage,
                       VersionQuery versionQuery = &AppVersion::current, Clock clock = {},
                       QObject* parent = nullptr);

    // Never fails towards the caller; done (optional) runs when the check is over
    // or was skipped.
    void checkForUpdate(bool forceCheck = false, bool userInitiated = false, std::function<void()> done = {});
    void ignoreUpdate(std::function<void()> done = {});

private:
    struct CheckResult
    {
        AppVersion version;
        std::optional<AppVersionInfo> info;
    };
    void finishCheck(const CheckResult& result, bool userInitiated, const std::function<void()>& done);
    void failCheck(const QString& error, const std::function<void()>& done);

    std::shared_ptr<AppVersionApi> m_api;
    std::shared_ptr<StorageService> m_storage;
    VersionQuery m_versionQuery;
    Clock m_clock;
    std::optional<std::int64_t> m_lastUnforcedCheckMs;
};

} // namespace bw
