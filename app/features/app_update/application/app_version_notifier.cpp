/*
 * Checks for a newer app version, remembers the one the user chose to ignore, and downloads and
 * starts its installer. Slow work runs as runThen jobs, and their callbacks write the results into
 * the state or into m_downloaded. A download must have succeeded in this session before
 * installDownloadedUpdate can work: that method copies the file, compares the copy with what was
 * downloaded, has its signature checked, starts it and then quits the app. m_ignoredVersionKnown
 * settles whether the stored ignored version or a choice made meanwhile counts.
 */
#include "app/features/app_update/application/app_version_notifier.h"

#include <filesystem>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/features/app_update/data/installer_copy.h"
#include "app/utils/logging/app_logger.h"
#include "platform/core/app_exception.h"
#include "platform/core/paths.h"
#include "platform/state/hand_off.h"
#include "platform/state/run_then.h"

namespace bw {

namespace {
// Unforced checks (start-up, return to the foreground) at most this often.
constexpr std::int64_t throttleSeconds = 3;

// Either file is set, or error says why it is not.
struct CopiedInstaller
{
    std::optional<InstallerFile> file;
    QString error;
};

// Runs on the worker. The copy is read back from disk, and the comparison, the signature check and
// the start all use that copy rather than the downloaded path.
CopiedInstaller copyInstaller(const QString& path, const QString& folder)
{
    std::string error;
    const std::optional<std::filesystem::path> copy = copyInstallerPrivately(
        QFileInfo(path).filesystemFilePath(), QFileInfo(folder).filesystemFilePath(), error);
    if (!copy)
        return {std::nullopt, QString::fromStdString(error)};
    const QString copyPath = QFileInfo(*copy).filePath();
    CopiedInstaller result{InstallerFile::read(copyPath), {}};
    if (!result.file)
        result.error = QStringLiteral("cannot read the copy ") + copyPath;
    return result;
}
} // namespace

// Fields not given keep their value, with error as the exception. versionInfo and ignoredVersion
// can be replaced but not emptied, so a check that brings no info leaves the earlier versionInfo
// in place.
AppVersionState AppVersionState::copyWith(const Changes& c) const
{
    AppVersionState next = *this;
    if (c.versionInfo)
        next.versionInfo = c.versionInfo;
    if (c.isChecking)
        next.isChecking = *c.isChecking;
    if (c.ignoredVersion)
        next.ignoredVersion = c.ignoredVersion;
    // Taken over even when not given, so a change that should keep the error passes state().error,
    // as the constructor and ignoreUpdate do. Starting a check passes none and thereby clears the
    // old error.
    next.error = c.error;
    if (c.currentVersion)
        next.currentVersion = *c.currentVersion;
    if (c.currentBuildNumber)
        next.currentBuildNumber = *c.currentBuildNumber;
    if (c.lastCheckFailed)
        next.lastCheckFailed = *c.lastCheckFailed;
    return next;
}

// Ignoring silences just the one version: with 1.10 ignored, 1.10 stays quiet unless the update is
// forced, while 1.11 brings the dialog back.
bool AppVersionState::shouldShowUpdateDialog() const
{
    if (!versionInfo || !versionInfo->hasUpdate)
        return false;
    return versionInfo->forceUpdate || !ignoredVersion || *ignoredVersion != versionInfo->latestVersion;
}

AppVersionNotifier::AppVersionNotifier(std::shared_ptr<AppVersionApi> api, std::shared_ptr<StorageService> storage,
                                       VersionQuery versionQuery, Clock clock, UpdatePlatform platform, QObject* parent)
    : StateNotifier(AppVersionState{}, parent)
    , m_api(std::move(api))
    , m_storage(std::move(storage))
    , m_versionQuery(std::move(versionQuery))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
    , m_platform(std::move(platform))
{
    // This read and the version query below are independent and may end in either order, so each
    // callback sets just its own fields and passes the current error on.
    platform::runThen(
        this, [storage = m_storage] { return storage->getText(QString::fromLatin1(ignoredUpdateVersionKey)); },
        [this](const std::optional<QString>& text) {
            // If the user ignored a version, or a check cleared it, while this read was under way,
            // the flag is already true and the older stored text is dropped.
            if (std::exchange(m_ignoredVersionKnown, true))
                return;
            // The raw text: decoded, "1.10" would come back as the number 1.1.
            if (text)
                setState(state().copyWith({.ignoredVersion = *text, .error = state().error}));
        },
        [](const AppException& e) { AppLogger::w(QStringLiteral("读取忽略的版本失败: ") + e.message()); });
    platform::runThen(
        this, [query = m_versionQuery] { return query(); },
        [this](const AppVersion& v) {
            setState(state().copyWith(
                {.error = state().error, .currentVersion = v.version, .currentBuildNumber = v.buildNumber}));
        },
        [](const AppException& e) { AppLogger::w(QStringLiteral("读取当前版本失败: ") + e.message()); });
}

// done runs on each path, also when the call is turned away by the throttle or by a check already
// running. Forced calls neither consult the throttle nor restart it.
void AppVersionNotifier::checkForUpdate(bool forceCheck, bool userInitiated, std::function<void()> done)
{
    auto finished = [done] {
        if (done)
            done();
    };
    if (!forceCheck) {
        const std::int64_t now = m_clock();
        // The division cuts to whole seconds: 2999 ms gives 2 and is skipped, 3000 ms gives 3 and
        // goes through. The first unforced call finds no time stored and passes.
        if (m_lastUnforcedCheckMs && (now - *m_lastUnforcedCheckMs) / 1000 < throttleSeconds) {
            finished();
            return;
        }
        // Stamped before the isChecking test, so an unforced call that meets a running check also
        // starts the throttle period.
        m_lastUnforcedCheckMs = now;
    }
    // One check at a time. The second caller's done runs now, not when the running check ends.
    if (state().isChecking) {
        finished();
        return;
    }
    // Set before the job starts, so that a further call sees it. finishCheck and failCheck both
    // reset it.
    setState(state().copyWith({.isChecking = true}));
    platform::runThen(
        this,
        [api = m_api, query = m_versionQuery] {
            CheckResult result;
            // Queried for this check rather than taken from the state, which may not hold a
            // version yet; finishCheck then refreshes the state with it.
            result.version = query();
            result.info = api->checkUpdate(result.version.version, result.version.buildNumber);
            return result;
        },
        [this, userInitiated, finished](const CheckResult& result) { finishCheck(result, userInitiated, finished); },
        [this, finished](const AppException& e) { failCheck(e.message(), finished); });
}

// A check the user asked for that finds an update also withdraws an earlier ignore, so the dialog
// can appear again.
void AppVersionNotifier::finishCheck(const CheckResult& result, bool userInitiated, const std::function<void()>& done)
{
    // Before the stored ignored version has been read there may be one to clear.
    const bool clearIgnored = userInitiated && result.info && result.info->hasUpdate
        && (state().ignoredVersion || !m_ignoredVersionKnown);
    // Makes the constructor's read, if it is still under way, drop its text; otherwise the version
    // just cleared would come back.
    if (clearIgnored)
        m_ignoredVersionKnown = true;
    // An answer without info counts as a failed check but sets no error text.
    AppVersionState::Changes changes{.versionInfo = result.info,
                                     .isChecking = false,
                                     .currentVersion = result.version.version,
                                     .currentBuildNumber = result.version.buildNumber,
                                     .lastCheckFailed = !result.info.has_value()};
    // An empty string stands for nothing ignored, since copyWith cannot reset the field. It
    // differs from a non-empty latestVersion, so shouldShowUpdateDialog no longer holds back.
    if (clearIgnored)
        changes.ignoredVersion = QString();
    setState(state().copyWith(changes));
    if (!clearIgnored) {
        done();
        return;
    }
    // done waits for the removal. If that fails, failCheck reports it, while the update just found
    // stays in the state.
    platform::runThen(
        this, [storage = m_storage] { storage->remove(QString::fromLatin1(ignoredUpdateVersionKey)); },
        [done] { done(); }, [this, done](const AppException& e) { failCheck(e.message(), done); });
}

// isChecking has to be reset here as well, or later checks would all stop at the test in
// checkForUpdate.
void AppVersionNotifier::failCheck(const QString& error, const std::function<void()>& done)
{
    AppLogger::e(QStringLiteral("检查更新失败: ") + error);
    setState(state().copyWith({.isChecking = false, .error = error, .lastCheckFailed = true}));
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
    // From here on the user's choice outranks whatever the constructor's read still delivers.
    m_ignoredVersionKnown = true;
    // The state changes before the write, so the dialog is held back at once. A failed write is
    // logged and leaves this in-memory choice in force.
    setState(state().copyWith({.ignoredVersion = latest, .error = state().error}));
    platform::runThen(
        this,
        [storage = m_storage, latest] {
            storage->put(QString::fromLatin1(ignoredUpdateVersionKey), latest.toStdString());
        },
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

// An msi package is not a program, so msiexec runs it, named by its full path in systemFolder; /qn
// hides its interface. Other files are started directly with Inno Setup's silent switches. The
// suffix is lower-cased first, so Setup.MSI takes the msi branch.
InstallerCommand installerCommand(const QString& installerPath, const QString& systemFolder)
{
    if (QFileInfo(installerPath).suffix().toLower() == QStringLiteral("msi"))
        return {platform::joinPath(systemFolder, QStringLiteral("msiexec.exe")),
                {QStringLiteral("/i"), installerPath, QStringLiteral("/qn"), QStringLiteral("/norestart")}};
    return {installerPath,
            {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
             QStringLiteral("/SP-")}};
}

// A download address wins over a store page; with neither, done gets false. For the store page,
// true means that the browser was opened, not that anything was installed.
void AppVersionNotifier::openUpdatePage(Progress onProgress, bool downloadOnly, Outcome done)
{
    const Outcome finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    const std::optional<AppVersionInfo>& info = state().versionInfo;
    if (info && info->downloadUrl && !info->downloadUrl->isEmpty()) {
        downloadInstaller(*info->downloadUrl, onProgress, downloadOnly, finish);
        return;
    }
    if (info && info->storeUrl && !info->storeUrl->isEmpty()) {
        QString error = QStringLiteral("no browser");
        // Without an openInBrowser hook the preset text is what gets logged.
        const bool opened = m_platform.openInBrowser && m_platform.openInBrowser(*info->storeUrl, error);
        if (!opened)
            AppLogger::w(QStringLiteral("打开链接失败: ") + *info->storeUrl + QStringLiteral(", ") + error);
        finish(opened);
        return;
    }
    finish(false);
}

void AppVersionNotifier::downloadInstaller(const QString& url, const Progress& onProgress, bool downloadOnly,
                                           const Outcome& done)
{
    const QString name = installerFileName(url);
    if (name.isEmpty()) {
        AppLogger::e(QStringLiteral("更新安装包下载失败：无法从 URL 提取文件名 ") + url);
        done(false);
        return;
    }
    // Refused before the download: a file that could never be started is not fetched.
    if (!isInstallerFileName(name)) {
        AppLogger::e(QStringLiteral("更新安装包扩展名不支持: ") + name + QStringLiteral("（当前平台允许 exe/msi）"));
        done(false);
        return;
    }
    // The millisecond prefix keeps repeated downloads of one file name apart, as in
    // 1700000000000_setup.exe.
    const QString path = platform::joinPath(downloadFolder(),
                                            QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + name);
    AppLogger::i(QStringLiteral("开始下载更新安装包: ") + url + QStringLiteral(" -> ") + path);

    // Progress arrives on the worker; it is handed to the UI thread, and only
    // while this notifier lives (the pointer is read there, never here).
    QPointer<AppVersionNotifier> self(this);
    // lastPercent is shared because copies of the lambda must see the same value and its call
    // operator is const. It starts at -1 so that 0 percent is reported too.
    auto relay = [self, onProgress, lastPercent = std::make_shared<qint64>(-1)](qint64 received, qint64 total) {
        if (!onProgress || total <= 0)
            return;
        const qint64 percent = received * 100 / total;
        // Posts to the UI thread only when the whole percent changes: 1,500,000 and 1,504,000 of
        // 10,000,000 bytes both give 15, so the second is dropped.
        if (percent == *lastPercent)
            return;
        *lastPercent = percent;
        const double fraction = double(received) / double(total);
        platform::postTo(QCoreApplication::instance(), [self, onProgress, fraction] {
            if (self)
                onProgress(fraction);
        });
    };
    platform::runThen(
        this, [api = m_api, url, path, relay] { return api->downloadInstaller(url, path, relay); },
        [this, onProgress, downloadOnly, done](const InstallerFile& file) {
            // Kept in memory as the reference that installDownloadedUpdate later compares its copy
            // with.
            m_downloaded = file;
            // Reports completion even when the total was unknown and relay therefore sent nothing.
            if (onProgress)
                onProgress(1.0);
            if (downloadOnly) {
                AppLogger::i(QStringLiteral("更新安装包下载完成，等待用户确认安装: ") + file.path);
                done(true);
            } else {
                // done is handed on, so its result then tells whether the installer started, not
                // just whether the download worked.
                installDownloadedUpdate(done);
            }
        },
        [done](const AppException& e) {
            AppLogger::e(QStringLiteral("更新安装包下载/安装失败: ") + e.message());
            done(false);
        });
}

QString AppVersionNotifier::downloadFolder() const
{
    return m_platform.downloadFolder.isEmpty() ? platform::temporaryDir() : m_platform.downloadFolder;
}

void AppVersionNotifier::installDownloadedUpdate(Outcome done)
{
    const Outcome finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    if (!m_downloaded) {
        AppLogger::e(QStringLiteral("安装更新失败：本次会话没有已下载的安装包"));
        finish(false);
        return;
    }
    // A copy, because another download may replace m_downloaded while the job runs.
    const InstallerFile expected = *m_downloaded;
    auto gone = [expected, finish] {
        AppLogger::e(QStringLiteral("安装更新失败：安装包已被删除 ") + expected.path);
        finish(false);
    };
    if (!QFileInfo::exists(expected.path)) {
        gone();
        return;
    }
    platform::runThen(
        this, [path = expected.path, folder = downloadFolder()] { return copyInstaller(path, folder); },
        [this, expected, finish, gone](const CopiedInstaller& copy) {
            // The file can vanish between the test above and the copying; this tells that case
            // apart from a copy that failed for another reason.
            if (!copy.file && !QFileInfo::exists(expected.path)) {
                gone();
                return;
            }
            if (!copy.file) {
                AppLogger::e(QStringLiteral("安装更新失败：无法复制安装包 ") + expected.path + QStringLiteral(": ")
                             + copy.error);
                finish(false);
                return;
            }
            // Started only when it is byte for byte the file that was downloaded.
            if (!copy.file->sameBytes(expected)) {
                AppLogger::e(QStringLiteral("安装更新失败：安装包与下载时不一致 ") + expected.path);
                finish(false);
                return;
            }
            const InstallerFile& installer = *copy.file;
            QString error = QStringLiteral("no signature check");
            // A non-null result means the check passed. Without a verifyInstaller hook the result
            // is null and the installation is refused.
            std::shared_ptr<void> held = m_platform.verifyInstaller ? m_platform.verifyInstaller(installer, error)
                                                                    : nullptr;
            if (!held) {
                AppLogger::e(QStringLiteral("安装更新失败：安装包未通过签名校验 ") + installer.path
                             + QStringLiteral(": ") + error);
                finish(false);
                return;
            }
            // held stays alive across the start and is dropped only after startInstaller has
            // returned.
            error = QStringLiteral("no installer start");
            const std::optional<qint64> pid = m_platform.startInstaller ? m_platform.startInstaller(installer, error)
                                                                        : std::nullopt;
            // Released now the installer has started; its folder keeps the copy as checked.
            held.reset();
            if (!pid) {
                AppLogger::e(QStringLiteral("拉起更新安装程序失败: ") + error);
                finish(false);
                return;
            }
            AppLogger::i(QStringLiteral("更新安装程序已拉起: ") + installer.path + QStringLiteral(" (pid=")
                         + QString::number(*pid) + QStringLiteral(")，准备退出应用"));
            // Success is reported before the delayed quit, so the caller can still react. The
            // timer is bound to this notifier and does not fire once it is destroyed.
            finish(true);
            QTimer::singleShot(installerExitDelayMs, this, [this] {
                if (m_platform.quit)
                    m_platform.quit();
            });
        },
        [finish](const AppException& e) {
            AppLogger::e(QStringLiteral("安装更新失败: ") + e.message());
            finish(false);
        });
}

} // namespace bw
