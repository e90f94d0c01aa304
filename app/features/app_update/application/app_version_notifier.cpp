#include "app/features/app_update/application/app_version_notifier.h"

#include <utility>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/utils/logging/app_logger.h"
#include "platform/core/app_exception.h"
#include "platform/state/run_then.h"

namespace bw {

namespace {
// Unforced checks (start-up, return to the foreground) at most this often.
constexpr std::int64_t throttleSeconds = 3;
} // namespace

AppVersionState AppVersionState::copyWith(const Changes& c) const
{
    AppVersionState next = *this;
    if (c.versionInfo)
        next.versionInfo = c.versionInfo;
    if (c.isChecking)
        next.isChecking = *c.isChecking;
    if (c.ignoredVersion)
        next.ignoredVersion = c.ignoredVersion;
    next.error = c.error;
    if (c.currentVersion)
        next.currentVersion = *c.currentVersion;
    if (c.currentBuildNumber)
        next.currentBuildNumber = *c.currentBuildNumber;
    return next;
}

bool AppVersionState::shouldShowUpdateDialog() const
{
    if (!versionInfo || !versionInfo->hasUpdate)
        return false;
    return versionInfo->forceUpdate || !ignoredVersion || *ignoredVersion != versionInfo->latestVersion;
}

AppVersionNotifier::AppVersionNotifier(std::shared_ptr<AppVersionApi> api, std::shared_ptr<StorageService> storage,
                                       VersionQuery versionQuery, Clock clock, QObject* parent)
    : StateNotifier(AppVersionState{}, parent)
    , m_api(std::move(api))
    , m_storage(std::move(storage))
    , m_versionQuery(std::move(versionQuery))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    platform::runThen(
        this, [storage = m_storage] { return storage->get(QString::fromLatin1(ignoredUpdateVersionKey)); },
        [this](const nlohmann::ordered_json& value) {
            // The store decodes JSON-looking text, so "2" comes back as a number: keep it as text.
            if (value.is_string())
                setState(state().copyWith({.ignoredVersion = QString::fromStdString(value.get<std::string>()),
                                           .error = state().error}));
            else if (value.is_number())
                setState(state().copyWith({.ignoredVersion = QString::fromStdString(value.dump()),
                                           .error = state().error}));
        },
        [](const AppException& e) { AppLogger::w(QStringLiteral("读取忽略的版本失败: ") + e.message()); });
    platform::runThen(
        this, [query = m_versionQuery] { return query(); },
        [this](const AppVersion& v) {
            setState(state().copyWith({.error = state().error, .currentVersion = v.version,
                                       .currentBuildNumber = v.buildNumber}));
        },
        [](const AppException& e) { AppLogger::w(QStringLiteral("读取当前版本失败: ") + e.message()); });
}

void AppVersionNotifier::checkForUpdate(bool forceCheck, bool userInitiated, std::function<void()> done)
{
    auto finished = [done] {
        if (done)
            done();
    };
    if (!forceCheck) {
        const std::int64_t now = m_clock();
        if (m_lastUnforcedCheckMs && (now - *m_lastUnforcedCheckMs) / 1000 < throttleSeconds) {
            finished();
            return;
        }
        m_lastUnforcedCheckMs = now;
    }
    if (state().isChecking) {
        finished();
        return;
    }
    setState(state().copyWith({.isChecking = true}));
    platform::runThen(
        this,
        [api = m_api, query = m_versionQuery] {
            CheckResult result;
            result.version = query();
            result.info = api->checkUpdate(result.version.version, result.version.buildNumber);
            return result;
        },
        [this, userInitiated, finished](const CheckResult& result) { finishCheck(result, userInitiated, finished); },
        [this, finished](const AppException& e) { failCheck(e.message(), finished); });
}

void AppVersionNotifier::finishCheck(const CheckResult& result, bool userInitiated, const std::function<void()>& done)
{
    const bool clearIgnored = userInitiated && result.info && result.info->hasUpdate && state().ignoredVersion;
    AppVersionState::Changes changes{.versionInfo = result.info,
                                     .isChecking = false,
                                     .currentVersion = result.version.version,
                                     .currentBuildNumber = result.version.buildNumber};
    if (clearIgnored)
        changes.ignoredVersion = QString();
    setState(state().copyWith(changes));
    if (!clearIgnored) {
        done();
        return;
    }
    platform::runThen(
        this, [storage = m_storage] { storage->remove(QString::fromLatin1(ignoredUpdateVersionKey)); },
        [done] { done(); }, [this, done](const AppException& e) { failCheck(e.message(), done); });
}

void AppVersionNotifier::failCheck(const QString& error, const std::function<void()>& done)
{
    AppLogger::e(QStringLiteral("检查更新失败: ") + error);
    setState(state().copyWith({.isChecking = false, .error = error}));
    done();
}

void AppVersionNotifier::ignoreUpdate(std::function<void()> done)
{
    if (!state().versionInfo) {
        if (done)
            done();
        return;
    }
    const QString latest = state().versionInfo->latestVersion;
    setState(state().copyWith({.ignoredVersion = latest, .error = state().error}));
    platform::runThen(
        this, [storage = m_storage, latest] { storage->put(QString::fromLatin1(ignoredUpdateVersionKey), latest.toStdString()); },
        [done] {
            if (done)
                done();
        },
        [done](const AppException& e) {
            AppLogger::e(QStringLiteral("保存忽略的版本失败: ") + e.message());
            if (done)
                done();
        });
}

} // namespace bw
