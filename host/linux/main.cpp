#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "host/common/arguments.h"
#include "host/common/engine_project.h"
#include "host/common/host_constants.h"
#include "host/common/window_geometry.h"
#include "host/linux/engine_window.h"

namespace {

// For start-up measurements and tests: end the process once the first frame
// is on the screen.
constexpr const char* exitAfterFirstFrameVariable = "BW_EXIT_AFTER_FIRST_FRAME";

// The application stores what the user typed before it ends the loop; what it
// still sends in the background then (a service call, left in its journal
// for the next start) holds the end of the process at most this long.
constexpr std::chrono::seconds exitGrace(3);

std::vector<std::string> commandLineArguments()
{
    std::vector<std::u16string> utf16;
    for (const QString& a : QCoreApplication::arguments())
        utf16.push_back(a.toStdU16String());
    return bw::host::collectArguments(utf16);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace bw::host;
    // No shared GL contexts asked for here: Qt would make their global context
    // (and load the GL driver) before the first frame. The web view plug-in
    // makes it just before it loads the web engine.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    EngineProject project = buildEngineProject(QCoreApplication::applicationDirPath().toStdU16String(), u'/');
    project.entryPointArguments = commandLineArguments();

    EngineWindow window(project);
    window.setExitAfterFirstFrame(qEnvironmentVariableIsSet(exitAfterFirstFrameVariable));
    if (!window.open(QString::fromUtf8(windowTitle.data(), qsizetype(windowTitle.size())), logicalWindowRect))
        return exitCodeWindowFailed;
    window.setExitOnClose(true);

    const int code = app.exec();
    std::thread([code] {
        std::this_thread::sleep_for(exitGrace);
        std::fflush(nullptr);
        std::_Exit(code);
    }).detach();
    return code;
}
