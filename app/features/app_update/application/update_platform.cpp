#include <QCoreApplication>
#include <QProcess>
#include <QVariantMap>

#include "app/features/app_update/application/app_version_notifier.h"
#include "app/utils/logging/app_logger.h"
#include "platform/channels/channel_client.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace bw {

namespace {

bool openInSystemBrowser(const platform::ChannelInvoker& channels, const QString& url)
{
    if (!channels)
        return false; // no host, no browser
    try {
        // The plug-in opens only http and https addresses with a host.
        const platform::ChannelClient launcher(QStringLiteral("url_launcher"), channels);
        return launcher.call(QStringLiteral("launch"), QVariantMap{{QStringLiteral("url"), url}}).toBool();
    } catch (const platform::ChannelException& e) {
        AppLogger::w(QStringLiteral("无法打开浏览器: ") + e.message());
        return false;
    }
}

bool startInstallerProcess(const InstallerFile& installer)
{
#ifdef Q_OS_WIN
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // msiexec by its full path, never looked up; arguments as a list, no shell.
    const InstallerCommand command = installerCommand(installer.path, QString::fromWCharArray(system, int(length)));
    qint64 pid = 0;
    if (!QProcess::startDetached(command.program, command.arguments, QString(), &pid))
        return false;
    AppLogger::i(QStringLiteral("更新安装程序已拉起: ") + installer.path + QStringLiteral(" (pid=")
                 + QString::number(pid) + u')');
    return true;
#else
    // Windows installers do not run here.
    Q_UNUSED(installer);
    return false;
#endif
}

} // namespace

UpdatePlatform UpdatePlatform::system(platform::ChannelInvoker hostChannels)
{
    return {[channels = std::move(hostChannels)](const QString& url) { return openInSystemBrowser(channels, url); },
            &startInstallerProcess, [] { QCoreApplication::exit(0); }, QString()};
}

} // namespace bw
