#include <cstdio>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QTimer>

#include "app/app/root/brindlewick_app.h"
#include "app/app/root/process_end.h"
#include "app/app/root/scope_hooks.h"
#include "app/app/startup/database_damage_watch.h"
#include "app/app/startup/database_refusal_dialog.h"
#include "app/app/startup/desktop_setup.h"
#include "app/app/startup/engine_channels.h"
#include "app/app/startup/instance_guard.h"
#include "app/app/startup/startup_database.h"
#include "app/core/database/database_service.h"
#include "app/core/network/network_providers.h"
#include "app/core/time/time_clock_controller.h"
#include "app/features/shell/presentation/desktop_splash.h"
#include "app/utils/logging/app_logger.h"
#include "engine/app_binding.h"
#include "engine/app_entry.h"
#include "platform/channels/host_channels.h"
#include "platform/core/app_exception.h"
#include "platform/core/heap.h"
#include "platform/core/paths.h"
#include "platform/state/provider_scope.h"
#include "platform/state/start_gate.h"
#include "platform/ui/text_warmup.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int startupFailedExitCode = 1;

void printLine(FILE* stream, const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void initDesktop()
{
    proveSqliteLibrary();
    // Every open goes through platform/sqlite's one shared connection, so
    // there is no separate database factory to install.
    const platform::ChannelInvoker invoker = engineChannelInvoker();
    setUpMainWindow(platform::WindowManagerClient(invoker), platform::ScreenClient(invoker));
}

void bringWindowToFront()
{
    try {
        const platform::WindowManagerClient window(engineChannelInvoker());
        if (window.isMinimized())
            window.restore();
        window.show();
        window.focus();
    } catch (const AppException& e) {
        AppLogger::w(u"切换到应用窗口失败: "_s + e.message());
    }
}

// Whether this process may run on its data folder; when another one already
// does, that one is asked to the front and this one ends with nothing shown
// and the database untouched.
bool claimDataFolder()
{
    const QString folder = platform::documentsDir();
    std::unique_ptr<InstanceGuard> guard = InstanceGuard::claim(folder);
    if (!guard) {
        printLine(stdout, u"应用已在运行，已切换到已打开的窗口（数据目录: "_s + folder + u"）"_s);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return false;
    }
    // Held until the process ends.
    InstanceGuard* kept = guard.release();
    kept->setParent(QCoreApplication::instance());
    QObject::connect(kept, &InstanceGuard::frontRequested, kept, &bringWindowToFront);
    return true;
}

} // namespace

void main()
{
    // First, so that all the application's own work runs with it.
    platform::keepFreedHeapForReuse();
    if (!engine::AppBinding::ensureInitialized()) {
        printLine(stderr, u"启动失败: 应用未由引擎启动"_s);
        return;
    }
    AppLogger::init();
    if (!claimDataFolder())
        return;
    // The fonts' set-up runs beside the database's open, not in the first
    // frame of text (the splash's, or a later screen's for other faces).
    platform::warmTextInBackground();
    // Painting the splash's sky is a good part of the first frame: it is
    // painted on a worker while the database opens. The splash fills the
    // window, which takes its start size below.
    DesktopSplash::prepareSky(startWindowSize.toSize(), qApp->devicePixelRatio());
    // Before the window is shown, so that a file start-up cannot use (left
    // untouched) is told in a dialog of its own over no empty window, and
    // nothing else starts.
    if (!DatabaseRefusalDialog::openOrRefuse(startupFailedExitCode))
        return;
    watchForDatabaseDamage(startupFailedExitCode);
    try {
        initDesktop();
    } catch (const AppException& e) {
        // Nothing is shown yet and nothing else could report it.
        printLine(stderr, u"启动失败: "_s + e.message());
        QCoreApplication::exit(startupFailedExitCode);
        return;
    }
    // Its settings read uses the database opened above (or opens it again).
    TimeClockController::instance().load();
    AppLogger::i(u"应用启动，平台: windows"_s);
    printLine(stdout,
              u"[启动诊断] isDevelopment="_s + u"false"_s + u" isProduction="_s + u"true"_s + u" apiBaseUrl="_s
                  + serviceBaseUrl());

    // Work the first frame does not show starts once that frame is on the screen.
    platform::StartGate::close();
    // Nothing goes to a service before the user has agreed; the splash opens it.
    platform::ConsentGate::close();
    engine::AppBinding::whenFirstFrameShown([] { platform::StartGate::open(); });
    // Every page of the file is read for damage beside the rest, not before
    // the first frame: seconds for a large file from the disk (bench_host's
    // large-file starts). Damage found ends the application as watched above.
    platform::StartGate::whenOpen(qApp, [] {
        try {
            DatabaseService::database().checkPagesInBackground();
        } catch (const std::exception&) {
            // Not open after all: the next use tells why.
        }
    });

    // Kept until the process ends, like everything it will own.
    auto* scope = new platform::ProviderScope(QCoreApplication::instance());
    scope->overrideWithValue(platform::hostChannelsProvider,
                             std::make_shared<platform::ChannelInvoker>(engineChannelInvoker()));
    connectScopeHooks(*scope);
    new ProcessEndRequests(*scope, scope);
    platform::ProviderScope::setProcessScope(scope);
    auto* root = new BrindlewickApp();
    scope->attachTo(root);
    engine::AppBinding::runApp(root);
}

} // namespace bw

extern "C" Q_DECL_EXPORT void bw_app_main(int, const char* const*)
{
    bw::main();
}
