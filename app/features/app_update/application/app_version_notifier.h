#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/features/app_update/data/installer_file.h"
#include "app/features/app_update/domain/app_version_info.h"
#include "platform/channels/channel_client.h"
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
    // The last finished check got no usable answer (service unreachable, an
    // error, a body of the wrong shape) or failed. versionInfo then still holds
    // an older answer, which must not be read as "up to date".
    bool lastCheckFailed = false;

    // A field not given keeps its value, except error, which always takes the
    // given one: a copy without an error clears it.
    struct Changes
    {
        std::optional<AppVersionInfo> versionInfo = {};
        std::optional<bool> isChecking = {};
        std::optional<QString> ignoredVersion = {};
        std::optional<QString> error = {};
        std::optional<QString> currentVersion = {};
        std::optional<int> currentBuildNumber = {};
        std::optional<bool> lastCheckFailed = {};
    };
    [[nodiscard]] AppVersionState copyWith(const Changes& c) const;
    [[nodiscard]] bool shouldShowUpdateDialog() const;
    bool operator==(const AppVersionState&) const = default;
};

// How an installer is started: the program and its arguments, passed as a
// list to a new process, never through a shell.
struct InstallerCommand
{
    QString program;
    QStringList arguments;
    bool operator==(const InstallerCommand&) const = default;
};

// An ".msi" goes to msiexec from systemFolder, an ".exe" runs itself; both
// install silently without restarting the machine.
[[nodiscard]] InstallerCommand installerCommand(const QString& installerPath, const QString& systemFolder);

// What the update page needs of the machine; tests replace each part.
struct UpdatePlatform
{
    // Opens an address in the system browser; false, with the reason in
    // error, when it could not.
    std::function<bool(const QString& url, QString& error)> openInBrowser;
    // Checks the installer's code signature before anything starts it. A
    // result keeps the checked file from being changed until it is released;
    // none, with the reason in error, refuses the installer. Unset refuses.
    std::function<std::shared_ptr<void>(const InstallerFile& installer, QString& error)> verifyInstaller;
    // Starts the installer as its own process: its process id, or none with
    // the reason in error.
    std::function<std::optional<qint64>(const InstallerFile& installer, QString& error)> startInstaller;
    // Ends the application once the installer runs.
    std::function<void()> quit;
    QString downloadFolder; // empty: the temporary folder

    // The browser behind the host's plug-in channels (none without a host),
    // the signature check against the publisher pinned in the build, the real
    // process start and exit. Where Windows installers cannot run, nothing
    // passes the check and nothing starts.
    [[nodiscard]] static UpdatePlatform system(platform::ChannelInvoker hostChannels = {});
};

inline constexpr int installerExitDelayMs = 800;

class AppVersionNotifier final : public platform::StateNotifier<AppVersionState>
{
    Q_OBJECT
public:
    using VersionQuery = std::function<AppVersion()>; // may throw
    using Clock = std::function<std::int64_t()>;      // milliseconds

    // Starts loading the ignored version and the running version at once.
    AppVersionNotifier(std::shared_ptr<AppVersionApi> api, std::shared_ptr<StorageService> storage,
                       VersionQuery versionQuery = &AppVersion::current, Clock clock = {},
                       UpdatePlatform platform = UpdatePlatform::system(), QObject* parent = nullptr);

    // Never fails towards the caller; done (optional) runs when the check is over
    // or was skipped.
    void checkForUpdate(bool forceCheck = false, bool userInitiated = false, std::function<void()> done = {});
    void ignoreUpdate(std::function<void()> done = {});

    using Progress = std::function<void(double fraction)>; // on the UI thread; 1.0 at the end
    using Outcome = std::function<void(bool)>;

    // With a download address: downloads the installer (only ".exe" and ".msi")
    // into the download folder and keeps it for this run, then, unless
    // downloadOnly, installs it. Without one but with a store address: opens
    // that in the browser. done gets whether it worked; failures are logged.
    void openUpdatePage(Progress onProgress = {}, bool downloadOnly = false, Outcome done = {});
    // Copies the installer downloaded in this run into a new folder only this
    // user can open, checks that the copy is the file that arrived and is
    // signed, starts the copy and ends the application after a short delay.
    // done gets false when there is none, it is gone or changed, or did not
    // start.
    void installDownloadedUpdate(Outcome done = {});
    [[nodiscard]] const std::optional<InstallerFile>& downloadedInstaller() const { return m_downloaded; }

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
    void downloadInstaller(const QString& url, const Progress& onProgress, bool downloadOnly, const Outcome& done);
    [[nodiscard]] QString downloadFolder() const;

    UpdatePlatform m_platform;
    std::optional<std::int64_t> m_lastUnforcedCheckMs;
    std::optional<InstallerFile> m_downloaded;
    // Set once the stored ignored version has arrived or a later choice (ignore,
    // clear) replaced it; a read that comes back after such a choice is stale.
    bool m_ignoredVersionKnown = false;
};

} // namespace bw
