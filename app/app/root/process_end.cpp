#include "app/app/root/process_end.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "app/features/notes/application/open_edits.h"
#include "platform/state/provider_scope.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace bw {

namespace {

constexpr int requestedExitCode = 0;

#ifdef Q_OS_UNIX
// Written by the signal handler, which may call nothing but write(2): the
// event loop reads the other end and does the work. Process-wide, as the
// signal dispositions are.
int signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const char byte = 1;
    // Nothing to do when the pipe is full: a request is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool installEndSignals()
{
    if (signalPipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}
#endif

} // namespace

ProcessEndRequests::ProcessEndRequests(platform::ProviderScope& scope, QObject* parent)
    : QObject(parent)
    , m_scope(&scope)
{
#ifdef Q_OS_UNIX
    if (installEndSignals()) {
        m_signals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signals, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], bytes, sizeof bytes);
            request();
        });
    }
#endif
#ifndef QT_NO_SESSIONMANAGER
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session ends (a log-out): what is typed is stored first, as a
        // close that cannot ask.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { request(); });
    }
#endif
}

ProcessEndRequests::~ProcessEndRequests() = default;

void ProcessEndRequests::request()
{
    if (m_scope)
        m_scope->read(openEditsProvider).leaveAndEndProcess(requestedExitCode);
    else
        QCoreApplication::exit(requestedExitCode);
}

} // namespace bw
