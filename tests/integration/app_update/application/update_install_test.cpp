/*
 * Follows an update from the announced address to the started installer: naming the file,
 * downloading it, checking it, starting it and ending the application. Two plain tests cover the
 * file name and the command line; the others run the notifier with its platform functions replaced
 * by lambdas that record their calls and answer from flags in the fixture. A test first announces
 * addresses through a version check, then opens the update page, and in download-only mode
 * installs in a separate step. A real temporary folder holds the downloads, so tests can alter or
 * delete files between the steps.
 */
#include <algorithm>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/app_update/application/app_version_notifier.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/utils/logging/log_test_sink.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/service_client_fixture.h"
#include "tests/support/fake_service/fake_version_routes.h"

using namespace bw;
using Json = nlohmann::ordered_json;

namespace {

TEST(InstallerFileName, KeepsOnlyPlainCharactersOfTheLastSegment)
{
    struct Case
    {
        const char* url;
        const char* name;
        bool installer;
    };
    // The query is dropped, the percent codes are decoded and other characters become underscores:
    // " (" turns into "__" and ")" into "_". Decoding comes before the last segment is taken, so
    // "%2E%2E%2Fevil.exe" becomes "../evil.exe" and then "evil.exe", with no way out of the
    // folder. The six encoded bytes in the third row are two characters, hence two underscores.
    // The extension is matched in either case and needs its dot: "exe" alone is no installer.
    const Case cases[] = {
        {"https://dl.example.com/dl/Setup%201.2%20(x64).exe?sig=x", "Setup_1.2__x64_.exe", true},
        {"https://dl.example.com/dl/app.MSI", "app.MSI", true},
        {"https://dl.example.com/dl/%E5%AE%89%E8%A3%85.msi", "__.msi", true},
        {"https://dl.example.com/dl/app.zip", "app.zip", false},
        {"https://dl.example.com/dl/%2E%2E%2Fevil.exe", "evil.exe", true},
        {"https://dl.example.com/dl/", "", false},
        {"https://dl.example.com/dl/exe", "exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QString name = installerFileName(QString::fromUtf8(c.url));
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        EXPECT_EQ(isInstallerFileName(name), c.installer);
    }
}

TEST(InstallerCommand, PassesThePathAsOneArgumentWithoutAShell)
{
    const QString system = QStringLiteral("C:/Windows/System32");
    const QString msi = QStringLiteral("C:/Temp/1_Setup & x.msi");
    // A package is run by msiexec, named by its full path in the given system folder. The
    // arguments are a list, so the space and the "&" in the path need no quoting.
    EXPECT_EQ(installerCommand(msi, system),
              (InstallerCommand{QStringLiteral("C:/Windows/System32/msiexec.exe"),
                                {QStringLiteral("/i"), msi, QStringLiteral("/qn"), QStringLiteral("/norestart")}}));
    const QString exe = QStringLiteral("C:/Temp/1_Setup.EXE");
    // An executable is itself the program, and its path is not among the arguments. The upper-case
    // extension must be recognised too.
    EXPECT_EQ(installerCommand(exe, system),
              (InstallerCommand{exe,
                                {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                 QStringLiteral("/NORESTART"), QStringLiteral("/SP-")}}));
}

// Replaces browser, signature check, installer start and quit, so that nothing outside the test
// process is launched and each call can be counted.
class UpdateInstallTest : public test::ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        ASSERT_TRUE(m_downloads.isValid());
        // Any path under /dl/ returns the same bytes, whatever the file name, except one ending in
        // missing.exe, which gets a 404. No sign-in is needed.
        m_fake.addRoute("GET", "/dl/.*", test::FakeAuth::none,
                        [this](test::FakeServiceState&, const test::FakeRequest& r) {
                            if (r.path.ends_with("missing.exe"))
                                return test::httpError(404, "not found");
                            test::FakeReply reply;
                            reply.raw = m_installerBytes;
                            reply.contentType = "application/octet-stream";
                            return reply;
                        });
    }
    void TearDown() override
    {
        // The notifier is destroyed before the wait, so that no new work is started, and the pool
        // is idle before the base fixture goes down.
        m_notifier.reset();
        platform::workerPool().waitForDone();
        ServiceClientTest::TearDown();
    }

    AppVersionNotifier& notifier()
    {
        if (!m_notifier) {
            // The lambdas read the fixture's flags at each call, so a test can change an outcome
            // after the notifier exists.
            UpdatePlatform platform;
            platform.openInBrowser = [this](const QString& url, QString& error) {
                m_opened << url;
                // The text is set even on success; the returned flag alone decides the outcome.
                error = QStringLiteral("no browser here");
                return m_browserOpens;
            };
            platform.verifyInstaller = [this](const InstallerFile& file, QString& error) -> std::shared_ptr<void> {
                m_verified.push_back(file);
                if (!m_signatureTrusted) {
                    error = QStringLiteral("not signed");
                    return nullptr;
                }
                // The int is only a token. Whoever keeps the returned pointer stands for whoever
                // keeps the file held, and m_held watches it without prolonging its life.
                auto held = std::make_shared<int>(0);
                m_held = held;
                return held;
            };
            platform.startInstaller = [this](const InstallerFile& file, QString& error) -> std::optional<qint64> {
                m_started.push_back(file);
                // True only if the token from the signature check is still alive at this moment,
                // which means that check and start happen under one hold.
                m_heldWhileStarting = !m_held.expired();
                if (!m_installerStarts) {
                    error = QStringLiteral("access denied");
                    return std::nullopt;
                }
                return 4242;
            };
            // Counts instead of quitting, so the test process goes on.
            platform.quit = [this] { ++m_quits; };
            platform.downloadFolder = m_downloads.path();
            m_notifier = std::make_unique<AppVersionNotifier>(
                std::make_shared<AppVersionApi>(m_client), std::make_shared<StorageService>(),
                [] {
                    return AppVersion{QStringLiteral("1.0.0"), 1};
                },
                [] { return std::int64_t(0); }, platform);
        }
        return *m_notifier;
    }
    // The service announces an update with these addresses; the notifier learns it by a check.
    void announce(const Json& addresses)
    {
        Json answer{{"hasUpdate", true}, {"latestVersion", "1.2.0"}};
        // Merges the given addresses into the answer; an empty object announces an update with no
        // address at all.
        answer.update(addresses);
        m_fake.withState([&](test::FakeServiceState& s) { s.part<test::FakeVersionState>().answer = answer; });
        bool done = false;
        notifier().checkForUpdate(true, false, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        ASSERT_TRUE(notifier().state().versionInfo.has_value());
    }
    std::optional<bool> openUpdatePage(bool downloadOnly)
    {
        std::optional<bool> outcome;
        notifier().openUpdatePage([this](double f) { m_progress << f; }, downloadOnly, [&](bool ok) { outcome = ok; });
        // EXPECT rather than ASSERT, since the function returns a value. On a timeout the result
        // is nullopt, which equals neither true nor false and fails the caller's comparison as
        // well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
        return outcome;
    }
    // Same contract as openUpdatePage(): true or false from the callback, nullopt if it did not
    // come in time.
    std::optional<bool> install()
    {
        std::optional<bool> outcome;
        notifier().installDownloadedUpdate([&](bool ok) { outcome = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
        return outcome;
    }
    QString dl(const char* name) const { return url(QStringLiteral("/dl/") + QString::fromUtf8(name)); }
    // Counts only requests for files, so the version checks made by announce() do not disturb the
    // number.
    int downloads() const
    {
        int n = 0;
        for (const auto& r : m_fake.requests())
            n += r.path.starts_with("/dl/") ? 1 : 0;
        return n;
    }

    QTemporaryDir m_downloads;
    std::string m_installerBytes = std::string(64 * 1024, 'x');
    std::unique_ptr<AppVersionNotifier> m_notifier;
    QStringList m_opened;
    std::vector<InstallerFile> m_started, m_verified;
    // Weak, so that the fixture itself never keeps the hold alive.
    std::weak_ptr<void> m_held;
    bool m_heldWhileStarting = false;
    bool m_signatureTrusted = true;
    QList<double> m_progress;
    bool m_browserOpens = true;
    bool m_installerStarts = true;
    int m_quits = 0;
};

TEST_F(UpdateInstallTest, ProviderLoadsTheIgnoredAndTheRunningVersionAtCreation)
{
    // Has to be written before the provider is first read, because the notifier loads it when it
    // is created.
    StorageService().put(QStringLiteral("ignored_update_version"), "1.2.0");
    AppVersionNotifier& created = m_scope.read(appVersionProvider);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const AppVersionState& s = created.state();
            return s.ignoredVersion == QStringLiteral("1.2.0") && s.currentVersion == QStringLiteral("1.0.0")
                && s.currentBuildNumber == 1;
        },
        30000));
    // Creation loads local values only: there is no answer yet and no request was made.
    EXPECT_FALSE(created.state().versionInfo.has_value());
    EXPECT_EQ(m_fake.requestCount("GET", "/api/app-version/check"), 0);
    // A second read returns the same notifier, so its state is shared by those who read it.
    EXPECT_EQ(&m_scope.read(appVersionProvider), &created);
}

TEST_F(UpdateInstallTest, DownloadOnlyKeepsTheInstallerWithoutStartingIt)
{
    announce({{"downloadUrl", dl("Setup%201.2%20(x64).exe?sig=abc").toStdString()}});
    EXPECT_EQ(openUpdatePage(true), true);
    const auto& kept = notifier().downloadedInstaller();
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->path.startsWith(m_downloads.path()));
    // The cleaned name stands at the end, after a prefix and an underscore.
    EXPECT_TRUE(kept->path.endsWith(QStringLiteral("_Setup_1.2__x64_.exe")));
    EXPECT_EQ(kept->size, qint64(m_installerBytes.size()));
    QFile file(kept->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), m_installerBytes);
    ASSERT_FALSE(m_progress.isEmpty());
    EXPECT_EQ(m_progress.last(), 1.0);
    // Progress never runs backwards and ends at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
    EXPECT_TRUE(m_started.empty());

    EXPECT_EQ(install(), true);
    ASSERT_EQ(m_started.size(), 1u);
    // Compared by content, not as a whole, because the file started is a copy at another path. The
    // next line shows that this copy, and not the kept download, was the one last checked.
    EXPECT_TRUE(m_started.front().sameBytes(*kept));
    EXPECT_EQ(m_verified.back(), m_started.front());
    EXPECT_TRUE(m_heldWhileStarting); // checked and started with the file held between
    // The hold is released once the start is over.
    EXPECT_TRUE(m_held.expired());
    EXPECT_EQ(m_quits, 0); // the application ends a moment after the installer started
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, 30000));
}

// An installer, and msiexec for a package, opens the file by name some time
// after its start, when nothing holds it any more: what it finds there is the
// checked copy in a folder of its own, whatever happens in the download folder.
TEST_F(UpdateInstallTest, EveryKindStartsAPrivateCopyBeyondTheReachOfTheDownloadFolder)
{
    // Both sides are compared in canonical form, since a temporary folder can be reached by more
    // than one spelling.
    const QString downloads = QDir(m_downloads.path()).canonicalPath();
    for (const char* name : {"Setup.exe", "Setup.msi"}) {
        SCOPED_TRACE(name);
        // The notifier lives through both rounds, so the record of the first start is cleared. The
        // quit it scheduled only raises a counter.
        m_started.clear();
        announce({{"downloadUrl", dl(name).toStdString()}});
        ASSERT_EQ(openUpdatePage(true), true);
        // A copy of the record, to compare with after the file it names has been removed.
        const InstallerFile kept = *notifier().downloadedInstaller();
        EXPECT_EQ(install(), true);
        ASSERT_EQ(m_started.size(), 1u);
        const InstallerFile started = m_started.front();
        EXPECT_EQ(m_verified.back(), started);
        const QFileInfo copy(started.path);
        EXPECT_EQ(copy.fileName(), QFileInfo(kept.path).fileName());
        const QFileInfo folder(copy.absolutePath());
        EXPECT_NE(folder.canonicalFilePath(), downloads);
        // The private folder is a direct child of the download folder, not the folder itself.
        EXPECT_EQ(folder.dir().canonicalPath(), downloads);
        // Qt reports the current user's rights in the User bits besides the Owner ones. With those
        // masked out, exactly the owner's three rights must remain, so group and others have none.
        EXPECT_EQ(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Swapped in the download folder once the application let go.
        ASSERT_TRUE(QFile::remove(kept.path));
        QFile swapped(kept.path);
        ASSERT_TRUE(swapped.open(QIODevice::WriteOnly));
        swapped.write("MZ not the checked installer");
        swapped.close();
        // Reads the started copy again from disk after the swap. It must still match the bytes
        // first downloaded, although other bytes now lie under the kept path.
        const std::optional<InstallerFile> opened = InstallerFile::read(started.path);
        ASSERT_TRUE(opened.has_value());
        EXPECT_TRUE(opened->sameBytes(kept));
    }
}

TEST_F(UpdateInstallTest, AnInstallerFromAnotherOriginComesWithoutTheBearerAndEndsTheApplication)
{
    signIn(); // the shared client holds a bearer for the service's own origin only
    // A second service has an address of its own, which makes it another origin for the client.
    test::FakeService downloadHost;
    downloadHost.addRoute("GET", "/dl/.*", test::FakeAuth::none,
                          [this](test::FakeServiceState&, const test::FakeRequest&) {
                              test::FakeReply reply;
                              reply.raw = m_installerBytes;
                              reply.contentType = "application/octet-stream";
                              return reply;
                          });
    const std::string address = downloadHost.baseUrl() + "/dl/Setup%201.2%20(x64).exe";
    announce({{"downloadUrl", address}});

    // Without download-only, one call downloads, checks and starts; install() is not needed.
    EXPECT_EQ(openUpdatePage(false), true);
    const auto requests = downloadHost.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("Authorization"), std::nullopt);
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_TRUE(QFileInfo(m_started.front().path).fileName().endsWith(QStringLiteral("_Setup_1.2__x64_.exe")));
    EXPECT_EQ(downloads(), 0); // nothing of it went to the service
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, 30000));
}

TEST_F(UpdateInstallTest, RefusedAndFailedDownloadsKeepNothing)
{
    struct Case
    {
        const char* name;
        Json addresses;
        int requests;
    };
    // The name is judged before anything is sent, so a zip or a missing name costs no request.
    // Only missing.exe is asked for, and its 404 then fails the download.
    const Case cases[] = {
        {"not an installer", {{"downloadUrl", dl("update.zip").toStdString()}}, 0},
        {"no file name", {{"downloadUrl", dl("").toStdString()}}, 0},
        {"not found", {{"downloadUrl", dl("missing.exe").toStdString()}}, 1},
        {"no address at all", Json::object(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests add up over the test, so each case starts its count from zero.
        m_fake.clearRequests();
        announce(c.addresses);
        EXPECT_EQ(openUpdatePage(false), false);
        EXPECT_EQ(downloads(), c.requests);
        EXPECT_FALSE(notifier().downloadedInstaller().has_value());
    }
    // A failed download does not open a browser here; none of these answers carries a store
    // address.
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(m_started.empty());
    EXPECT_EQ(install(), false); // nothing downloaded in this run
    EXPECT_TRUE(m_started.empty());
}

TEST_F(UpdateInstallTest, WithoutADownloadTheStoreOpensInTheBrowser)
{
    announce({{"storeUrl", "https://store.example.com/app"}});
    // The flag for download-only makes no difference without a download address: the browser
    // opens, and its result becomes the outcome.
    EXPECT_EQ(openUpdatePage(true), true);
    m_browserOpens = false;
    EXPECT_EQ(openUpdatePage(true), false);
    // Both attempts are listed, because the lambda records the address before it reports failure.
    EXPECT_EQ(m_opened,
              (QStringList{QStringLiteral("https://store.example.com/app"),
                           QStringLiteral("https://store.example.com/app")}));
    EXPECT_EQ(downloads(), 0);
}

TEST_F(UpdateInstallTest, AnInstallerThatIsGoneChangedOrDidNotStartIsNotRun)
{
    announce({{"downloadUrl", dl("Setup.exe").toStdString()}});
    ASSERT_EQ(openUpdatePage(true), true);
    const QString path = notifier().downloadedInstaller()->path;

    {
        // ReadWrite does not truncate, so one byte changes and the file stays 64 KiB long; a check
        // of the size alone would let it pass. The block closes the file before install() reads
        // it.
        QFile file(path); // same size, other bytes
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("y");
    }
    EXPECT_EQ(install(), false);
    EXPECT_TRUE(m_started.empty());

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(install(), false);
    EXPECT_TRUE(m_started.empty());

    ASSERT_EQ(openUpdatePage(true), true); // a fresh download replaces the kept one
    m_installerStarts = false;
    EXPECT_EQ(install(), false);
    // The attempt is recorded before the lambda reports failure, so one entry means that the start
    // was tried and refused.
    EXPECT_EQ(m_started.size(), 1u);
    // Quitting comes with a delay after a start. Looking at once would find zero either way, so
    // the test waits 200 ms beyond that delay.
    QTest::qWait(installerExitDelayMs + 200);
    EXPECT_EQ(m_quits, 0);
}

TEST_F(UpdateInstallTest, AnInstallerThatFailsItsSignatureCheckIsNotStarted)
{
    announce({{"downloadUrl", dl("Setup.exe").toStdString()}});
    ASSERT_EQ(openUpdatePage(true), true);
    m_signatureTrusted = false;
    EXPECT_EQ(install(), false);
    // The check was asked once and its refusal ended the run before the start.
    EXPECT_EQ(m_verified.size(), 1u);
    EXPECT_TRUE(m_started.empty());
    QTest::qWait(installerExitDelayMs + 200);
    EXPECT_EQ(m_quits, 0);
}

// What each way through the download and the start writes to the log.
TEST_F(UpdateInstallTest, EachOutcomeLeavesItsLogRecord)
{
    struct Line
    {
        LogLevel level;
        QString message;
    };
    // Log records may come from worker threads while the test reads the list, so both sides take
    // this lock.
    std::mutex mutex;
    std::vector<Line> lines;
    // The sink refers to locals of this test and must be taken out again before they go out of
    // scope.
    setLogSinkForTesting([&](LogLevel level, const QString& message) {
        std::scoped_lock lock(mutex);
        lines.push_back({level, message});
    });
    // Matches the start and the end of a message, because the path in between varies with the run.
    // An empty end matches any message.
    const auto logged = [&](LogLevel level, const QString& start, const QString& end = {}) {
        std::scoped_lock lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
            return l.level == level && l.message.startsWith(start) && l.message.endsWith(end);
        });
    };
    struct Case
    {
        const char* name;
        Json addresses;
        bool downloadOnly, trusted, starts;
        LogLevel level;
        QString start, end;
    };
    const std::string setup = dl("Setup.exe").toStdString();
    // Each row sets the inputs of one run and names one record it must leave. The first two rows
    // have the same inputs, since a single download-only run writes both of their records. The
    // texts "not signed", "access denied" and "no browser here" and the pid 4242 come from the
    // fixture's lambdas, so these rows also show that the platform's error reaches the log.
    const Case cases[] = {
        {"download starts",
         {{"downloadUrl", setup}},
         true,
         true,
         true,
         LogLevel::info,
         QStringLiteral("开始下载更新安装包: ") + dl("Setup.exe") + QStringLiteral(" -> "),
         QStringLiteral("_Setup.exe")},
        {"download only",
         {{"downloadUrl", setup}},
         true,
         true,
         true,
         LogLevel::info,
         QStringLiteral("更新安装包下载完成，等待用户确认安装: "),
         QStringLiteral("_Setup.exe")},
        {"no file name",
         {{"downloadUrl", dl("").toStdString()}},
         false,
         true,
         true,
         LogLevel::error,
         QStringLiteral("更新安装包下载失败：无法从 URL 提取文件名 ") + dl(""),
         {}},
        {"not an installer",
         {{"downloadUrl", dl("update.zip").toStdString()}},
         false,
         true,
         true,
         LogLevel::error,
         QStringLiteral("更新安装包扩展名不支持: update.zip（当前平台允许 exe/msi）"),
         {}},
        {"download fails",
         {{"downloadUrl", dl("missing.exe").toStdString()}},
         false,
         true,
         true,
         LogLevel::error,
         QStringLiteral("更新安装包下载/安装失败: "),
         {}},
        {"unsigned",
         {{"downloadUrl", setup}},
         false,
         false,
         true,
         LogLevel::error,
         QStringLiteral("安装更新失败：安装包未通过签名校验 "),
         QStringLiteral("not signed")},
        {"start fails",
         {{"downloadUrl", setup}},
         false,
         true,
         false,
         LogLevel::error,
         QStringLiteral("拉起更新安装程序失败: access denied"),
         {}},
        {"started",
         {{"downloadUrl", setup}},
         false,
         true,
         true,
         LogLevel::info,
         QStringLiteral("更新安装程序已拉起: "),
         QStringLiteral("_Setup.exe (pid=4242)，准备退出应用")},
        {"store will not open",
         {{"storeUrl", "https://store.example.com/app"}},
         false,
         true,
         true,
         LogLevel::warning,
         QStringLiteral("打开链接失败: https://store.example.com/app, no browser here"),
         {}},
    };
    // Only the last row has a store address, so this setting affects no other case.
    m_browserOpens = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mutex);
            // A run that downloads logs its start each time; lines left from an earlier case could
            // satisfy a later one.
            lines.clear();
        }
        m_signatureTrusted = c.trusted;
        m_installerStarts = c.starts;
        announce(c.addresses);
        openUpdatePage(c.downloadOnly);
        // The outcome itself is not checked here. The record is looked up without waiting, so it
        // must have been written by the time the callback reports the outcome.
        EXPECT_TRUE(logged(c.level, c.start, c.end));
    }
    setLogSinkForTesting({});
}

} // namespace
