/*
 * Supplies the real machine behind the update page: browser launch over a host channel, signature
 * check, installer start and application exit. Each step reports failure through its return value
 * and puts the reason in error, so the notifier can treat them alike. The signature check hands
 * back an object that the caller has to hold while the installer is started, and quitting is a
 * separate step that comes last.
 */
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QVariantMap>

#include "app/features/app_update/application/app_version_notifier.h"
#include "app/features/app_update/data/installer_signature.h"
#include "platform/channels/channel_client.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace bw {

namespace {

bool openInSystemBrowser(const platform::ChannelInvoker& channels, const QString& url, QString& error)
{
    if (!channels) {
        error = QStringLiteral("no browser without a host");
        return false;
    }
    try {
        // The plug-in opens only http and https addresses with a host.
        const platform::ChannelClient launcher(QStringLiteral("url_launcher"), channels);
        // A reply that does not convert to true, such as an empty one, counts as not opened.
        if (launcher.call(QStringLiteral("launch"), QVariantMap{{QStringLiteral("url"), url}}).toBool())
            return true;
        error = QStringLiteral("the browser did not open it");
    } catch (const platform::ChannelException& e) {
        error = e.message();
    }
    return false;
}

// The result is typed as void because callers only need to hold it, yet the shared pointer still
// destroys the real InstallerSignature when its last owner lets go. A refused signature is
// released on return, after its reason has been copied out.
std::shared_ptr<void> verifyInstallerSignature(const InstallerFile& installer, QString& error)
{
    auto signature = std::make_shared<InstallerSignature>(
        InstallerSignature::check(QDir::toNativeSeparators(installer.path).toStdWString(),
                                  QString::fromUtf8(BW_INSTALLER_PUBLISHER).toStdWString()));
    if (signature->trusted())
        return signature;
    error = QString::fromStdWString(signature->error());
    return nullptr;
}

std::optional<qint64> startInstallerProcess(const InstallerFile& installer, QString& error)
{
#ifdef Q_OS_WIN
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // Zero means the call failed. A result of MAX_PATH or more is the size that would have been
    // needed, so the buffer then holds no usable path. For C:\Windows\System32 the length is 19,
    // without the terminator.
    if (length == 0 || length >= MAX_PATH) {
        error = QStringLiteral("no system folder");
        return std::nullopt;
    }
    // msiexec by its full path, never looked up; arguments as a list, no shell.
    const InstallerCommand command = installerCommand(installer.path, QString::fromWCharArray(system, int(length)));
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    qint64 pid = 0;
    // Detached, so the installer keeps running after this application exits; a child tied to the
    // QProcess object would be killed when that goes out of scope.
    if (!process.startDetached(&pid)) {
        error = process.errorString();
        return std::nullopt;
    }
    return pid;
#else
    // Windows installers do not run here.
    Q_UNUSED(installer);
    error = QStringLiteral("installers run only on Windows");
    return std::nullopt;
#endif
}

} // namespace

UpdatePlatform UpdatePlatform::system(platform::ChannelInvoker hostChannels)
{
    // The values follow the field order of UpdatePlatform. The lambda owns the channel invoker, so
    // it stays valid as long as the function does.
    return {[channels = std::move(hostChannels)](const QString& url, QString& error) {
                return openInSystemBrowser(channels, url, error);
            },
            &verifyInstallerSignature, &startInstallerProcess, [] { QCoreApplication::exit(0); }, QString()};
}

} // namespace bw
