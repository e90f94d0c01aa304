// The fake service as a tool run by hand: its help and its control route.
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include "tests/support/fake_service/fake_service.h"

namespace {

using namespace Qt::StringLiterals;

// The path of the tool's executable, set by the build through a macro.
const QString tool = QStringLiteral(BW_FAKE_SERVICE_TOOL);

// A loopback port nobody listens on just now.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in `address` is still zero, which makes the system choose a free one at bind;
    // getsockname then writes the chosen port back into the same structure.
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(s);
    // Zero means that no port was obtained, which the caller checks before it starts the tool.
    return bound ? ntohs(address.sin_port) : 0;
}

TEST(FakeServiceTool, HelpListsEveryOptionAndEveryRoute)
{
    QProcess run;
    run.start(tool, {u"--help"_s});
    ASSERT_TRUE(run.waitForFinished(30'000));
    EXPECT_EQ(run.exitCode(), 0);
    const QString help = QString::fromUtf8(run.readAllStandardOutput());
    for (const QString& option : {u"--port N"_s, u"--help"_s})
        EXPECT_TRUE(help.contains(option)) << option.toStdString();
    EXPECT_TRUE(help.contains(u"POST /fake/end-sessions"_s)) << help.toStdString();
    const std::vector<std::string> routes = bw::test::FakeService::routeList();
    // Guards the loop below, which would pass without checking anything if the list came back
    // empty.
    ASSERT_GT(routes.size(), 20u);
    for (const std::string& route : routes)
        EXPECT_TRUE(help.contains(QString::fromStdString(route))) << route;
}

// A plain POST, as `curl -X POST` sends it: no body, no length, no type.
TEST(FakeServiceTool, EndSessionsTakesAPlainPostWithoutABody)
{
    QProcess run;
    run.start(tool, {u"--port"_s, u"0"_s});
    // Port 0 is refused as an argument: the tool needs a port of its own.
    ASSERT_TRUE(run.waitForFinished(30'000));
    EXPECT_EQ(run.exitCode(), 2);

    const int port = freePort();
    ASSERT_GT(port, 0);

    QProcess service;
    service.start(tool, {u"--port"_s, QString::number(port)});
    ASSERT_TRUE(service.waitForStarted(30'000));
    // The tool's first output is the signal that it accepts connections; connecting right after
    // the process start could come too early.
    ASSERT_TRUE(service.waitForReadyRead(30'000));
    ASSERT_TRUE(QString::fromUtf8(service.readAllStandardOutput()).contains(u"listening on"_s));

    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The empty line ends the request, as no length is announced. `Connection: close` asks the
    // server to close after its answer, which is what ends the receive loop below.
    const std::string request = "POST /fake/end-sessions HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string reply;
    char buffer[4096];
    // A reply may arrive in several pieces; zero means the server has closed, and a negative value
    // an error, and both end the loop.
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    ::close(s);
    // The tool is stopped before the reply is judged, so a wrong answer does not keep it running.
    service.terminate();
    service.waitForFinished(30'000);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"code\":200"), std::string::npos) << reply;
}

} // namespace
