// The shipped bundle walked on one or two machines: the fake service on
// loopback, the real credential store under a keyring of each machine's own,
// and the SQLite files the programs write.
#include <chrono>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/net/loopback_sockets.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int phaseLimitMs = 240000;
const char* const noteTitle = "Walk question about cells";
const char* const laptopFolder = "Made on the laptop";

// Reads the program's database file after the program has ended.
class DatabaseFile
{
public:
    explicit DatabaseFile(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~DatabaseFile() { sqlite3_close(m_db); }
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    [[nodiscard]] bool isOpen() const { return m_db != nullptr; }
    // The first column of the first row, bound to one text value.
    [[nodiscard]] std::optional<qint64> integer(const char* sql, const char* value) const
    {
        sqlite3_stmt* stmt = nullptr;
        std::optional<qint64> result;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, value, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
                result = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return result;
    }

private:
    sqlite3* m_db = nullptr;
};

class BundleWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("BW_SECRET_SERVICE_EXPECTED"))
            GTEST_SKIP() << "sign-in needs an unlocked Secret Service keyring (./dev test starts one)";
        ASSERT_TRUE(m_dir.isValid());
        const QString codeFile = m_dir.filePath(u"sms-code"_s);
        m_service.setSmsCodeListener([codeFile](const std::string&, const std::string& code) {
            QFile f(codeFile);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(QByteArray::fromStdString(code));
        });
    }

    // One machine: its home and its keyring. Every start of the bundle gets a
    // session bus and keyring daemon of its own over the machine's keyring
    // files, so walks that run side by side never share a sign-in.
    struct Device
    {
        QString documents;
        QString keyring;
    };

    [[nodiscard]] Device device(const QString& name) const
    {
        const Device d{m_dir.filePath(name + u"-documents"_s), m_dir.filePath(name + u"-keyring"_s)};
        QDir().mkpath(d.documents);
        QDir().mkpath(d.keyring);
        return d;
    }

    [[nodiscard]] Device laptop() const { return device(u"laptop"_s); }

    // Starts the driver on one phase; the documents come from the fake
    // service unless another address is given.
    void startPhase(QProcess& driver, const QString& phase, const Device& device, const QString& documentBase = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"BW_DOCUMENTS_DIR"_s, device.documents);
        env.insert(u"BW_TEST_SERVICE_BASE_URL"_s, QString::fromStdString(m_service.baseUrl()));
        env.insert(u"BW_TEST_DOCUMENT_BASE_URL"_s,
                   documentBase.isEmpty() ? QString::fromStdString(m_service.baseUrl()) : documentBase);
        if (!env.contains(u"QT_QPA_PLATFORM"_s))
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // A fresh runtime folder per start: the keyring daemon would find the
        // one of an earlier start through it.
        const QString runtime = device.keyring + u"-run%1"_s.arg(++m_starts);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        env.insert(u"BW_WALK_KEYRING"_s, device.keyring);
        env.remove(u"GNOME_KEYRING_CONTROL"_s);
        const QStringList walk{QStringLiteral(BW_WALK_DRIVER),
                               u"--bundle"_s,
                               QStringLiteral(BW_BUNDLE_DIR),
                               u"--phase"_s,
                               phase,
                               u"--code-file"_s,
                               m_dir.filePath(u"sms-code"_s),
                               u"--signal-dir"_s,
                               m_dir.path()};
        const QString keyringThenWalk = u"eval \"$(printf bw-walk-keyring | XDG_DATA_HOME=\"$BW_WALK_KEYRING\" "
                                        "gnome-keyring-daemon --unlock --components=secrets)\" "
                                        "&& export GNOME_KEYRING_CONTROL && exec \"$@\""_s;
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::ForwardedChannels);
        driver.start(u"dbus-run-session"_s, QStringList{u"--"_s, u"sh"_s, u"-c"_s, keyringThenWalk, u"sh"_s} + walk);
    }

    // Starts a phase that signals "ready" and goes on: whether it did, and runs.
    [[nodiscard]] bool startUntilReady(QProcess& driver, const QString& phase, const Device& device)
    {
        startPhase(driver, phase, device);
        const QString ready = m_dir.filePath(u"ready"_s);
        return driver.waitForStarted()
            && QTest::qWaitFor([&] { return QFile::exists(ready) || driver.state() != QProcess::Running; },
                               phaseLimitMs)
            && QFile::exists(ready) && driver.state() == QProcess::Running;
    }

    static int finishPhase(QProcess& driver)
    {
        if (!driver.waitForStarted() || !driver.waitForFinished(phaseLimitMs)) {
            driver.kill();
            driver.waitForFinished();
            return -1;
        }
        return driver.exitStatus() == QProcess::NormalExit ? driver.exitCode() : -2;
    }

    // One start of the bundle on the laptop, walked to its end.
    int runPhase(const QString& phase, const QString& documentBase = {})
    {
        QProcess driver;
        startPhase(driver, phase, laptop(), documentBase);
        return finishPhase(driver);
    }

    void leaveSignal(const QString& name) const
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(name);
    }

    bool liveFolderOnTheService(const std::string& name)
    {
        bool live = false;
        m_service.withState([&](bw::test::FakeServiceState& state) {
            for (const auto& [user, account] : state.part<bw::test::FakeSyncStore>().accounts)
                for (const auto& [key, entity] : account.entities)
                    live = live
                        || (entity.type == "FOLDER" && !entity.deleted
                            && entity.data.value("folderName", std::string()) == name);
        });
        return live;
    }

    // A row of the service whose text holds the value (a card's Markdown ends in a line break).
    bool entityOnTheService(const char* type, const char* key, const char* value, bool deleted)
    {
        bool found = false;
        m_service.withState([&](bw::test::FakeServiceState& state) {
            for (const auto& [user, account] : state.part<bw::test::FakeSyncStore>().accounts)
                for (const auto& [id, entity] : account.entities)
                    found = found
                        || (entity.type == type && entity.deleted == deleted
                            && entity.data.value(key, std::string()).find(value) != std::string::npos);
        });
        return found;
    }

    // The service holds the row, or the laptop's phase ended before it did.
    bool awaitOnTheService(QProcess& laptop, const char* type, const char* key, const char* value, bool deleted)
    {
        return QTest::qWaitFor(
                   [&] {
                       return entityOnTheService(type, key, value, deleted) || laptop.state() == QProcess::NotRunning;
                   },
                   phaseLimitMs)
            && entityOnTheService(type, key, value, deleted);
    }

    // The desktop's phase until it is ready, then the laptop's on the
    // desktop's account; false when the desktop did not get ready.
    bool startDesktopThenLaptop(QProcess& follower, const QString& followerPhase, const Device& desktop,
                                QProcess& laptop, const QString& laptopPhase)
    {
        if (!startUntilReady(follower, followerPhase, desktop))
            return false;
        // The desktop's code must not be read as the laptop's.
        QFile::remove(m_dir.filePath(u"sms-code"_s));
        startPhase(laptop, laptopPhase, this->laptop());
        return laptop.waitForStarted();
    }

    [[nodiscard]] QString databasePath() const { return laptop().documents + u"/brindlewick.db"_s; }

    QTemporaryDir m_dir;
    bw::test::FakeService m_service;
    int m_starts = 0;
};

TEST_F(BundleWalk, FromAFirstStartToAReviewedNoteAndBackAfterARestart)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(runPhase(u"first"_s), 0);
    {
        DatabaseFile db(databasePath());
        ASSERT_TRUE(db.isOpen());
        const char* taskOfNote = "SELECT t.next_review_time FROM user_plan_task t JOIN folders f ON f.id = t.folder_id"
                                 " WHERE f.folder_name = ? AND f.type = 1 AND f.delete_time IS NULL"
                                 " AND t.delete_time IS NULL";
        const std::optional<qint64> next = db.integer(taskOfNote, noteTitle);
        ASSERT_TRUE(next);
        EXPECT_GT(*next, before + std::chrono::milliseconds(std::chrono::hours(1)).count());
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM review_log r JOIN folders f ON f.id = r.folder_id"
                             " WHERE f.folder_name = ?",
                             noteTitle),
                  1);
    }
    EXPECT_EQ(runPhase(u"second"_s), 0);
}

// A folder of a dozen notes through the real screens, moved while it is shown
// and deleted with the folder around it: the rows end deleted in the file.
TEST_F(BundleWalk, AFolderOfADozenNotesIsOpenedMovedAndDeleted)
{
    ASSERT_EQ(runPhase(u"folders"_s), 0);
    DatabaseFile db(databasePath());
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM folders WHERE type = 1 AND instr(folder_name, ?) = 1"
                         " AND delete_time IS NOT NULL",
                         "Walk note"),
              12);
    EXPECT_EQ(
        db.integer("SELECT COUNT(*) FROM folders WHERE instr(folder_name, ?) = 1 AND delete_time IS NULL", "走读"), 0);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM folders f JOIN folders p ON p.id = f.parent_id"
                         " WHERE f.folder_name = ? AND p.folder_name = 'Target folder'",
                         "Walk folder"),
              1)
        << "moved into the target before the delete";
}

// A laptop and a desktop on one account, both open: a folder made on one
// while online shows on the other after its next sync, without a restart.
TEST_F(BundleWalk, AFolderMadeOnOneDeviceShowsOnTheOtherAfterItsNextSync)
{
    const Device desktop = device(u"desktop"_s);
    QProcess follower;
    ASSERT_TRUE(startUntilReady(follower, u"follow"_s, desktop)) << "the desktop did not get ready";

    // The desktop's code must not be read as the laptop's.
    QFile::remove(m_dir.filePath(u"sms-code"_s));
    // The laptop's first download comes late, as on a loaded machine: its plan
    // list builds the account's system plans before the desktop's arrive.
    m_service.addFault({.kind = bw::test::FakeFault::Kind::delay,
                        .method = "POST",
                        .pathPattern = "^/api/sync/all$",
                        .delay = std::chrono::milliseconds(3000)});
    QProcess laptop;
    startPhase(laptop, u"made"_s, this->laptop());
    ASSERT_TRUE(laptop.waitForStarted());
    // Sent by the laptop's own write, not by a sync of the desktop's.
    const bool sent = QTest::qWaitFor(
        [&] { return liveFolderOnTheService(laptopFolder) || laptop.state() == QProcess::NotRunning; }, phaseLimitMs);
    EXPECT_TRUE(sent && liveFolderOnTheService(laptopFolder)) << "the laptop's folder never reached the service";
    leaveSignal(u"sent"_s);
    EXPECT_EQ(finishPhase(laptop), 0);
    leaveSignal(u"done"_s);
    EXPECT_EQ(finishPhase(follower), 0);

    DatabaseFile db(desktop.documents + u"/brindlewick.db"_s);
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM folders WHERE folder_name = ? AND delete_time IS NULL", laptopFolder),
              1);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sync_items WHERE instr(data, ?) > 0", laptopFolder), 0)
        << "the downloaded folder went back into the journal";
}

// Nothing listens at the documents' address: the page shows its own line and
// the application goes on to the login page, however far the engine got.
TEST_F(BundleWalk, ADocumentThatCannotLoadEndsInItsOwnLine)
{
    EXPECT_EQ(runPhase(u"document"_s, u"http://127.0.0.1:%1"_s.arg(bw::test::closedLoopbackPort())), 0);
}

// Two starts on one data folder: the second opens nothing of its own and
// brings the first, minimised at its consent, back.
TEST_F(BundleWalk, ASecondStartOnTheSameFolderBringsTheFirstToTheFrontAndOpensNothing)
{
    QProcess first;
    ASSERT_TRUE(startUntilReady(first, u"front"_s, laptop())) << "the first start did not reach its consent";

    EXPECT_EQ(runPhase(u"already-running"_s), 0);
    EXPECT_EQ(finishPhase(first), 0);
}

// The editor left three ways with a note typed in it: a sign-out through the
// avatar menu, a sign-in the service refuses, the window's close. Every note
// is in the file afterwards, and the one the refusal caught reached the
// service after the next sign-in.
TEST_F(BundleWalk, WhatIsTypedInTheEditorOutlivesASignOutARefusedSignInAndTheClose)
{
    QProcess driver;
    startPhase(driver, u"exits"_s, laptop());
    ASSERT_TRUE(driver.waitForStarted());
    const auto signalled = [&](const QString& name) {
        const QString file = m_dir.filePath(name);
        return QTest::qWaitFor([&] { return QFile::exists(file) || driver.state() != QProcess::Running; }, phaseLimitMs)
            && QFile::exists(file);
    };
    ASSERT_TRUE(signalled(u"typed"_s)) << "the driver did not reach the refusal";
    // Every session's access token stops working and no refresh is taken.
    m_service.withState([](bw::test::FakeServiceState& state) { state.expireAccessTokens(); });
    m_service.addFault({.kind = bw::test::FakeFault::Kind::status,
                        .method = "POST",
                        .pathPattern = "/api/auth/refresh",
                        .status = 401,
                        .times = -1});
    leaveSignal(u"refusing"_s);
    ASSERT_TRUE(signalled(u"refused"_s)) << "the refusal did not lead to the login page";
    m_service.clearFaults();
    leaveSignal(u"accepting"_s);
    EXPECT_EQ(finishPhase(driver), 0);

    DatabaseFile db(databasePath());
    ASSERT_TRUE(db.isOpen());
    for (const char* note : {"Typed before the sign-out", "Typed before the refusal", "Typed before the close"}) {
        EXPECT_EQ(
            db.integer("SELECT COUNT(*) FROM folders WHERE folder_name = ? AND type = 1 AND delete_time IS NULL", note),
            1)
            << note;
    }
    EXPECT_TRUE(liveFolderOnTheService("Typed before the refusal"));
}

// The service ends the laptop's session while a folder is being made: the
// login page comes with its notice, the user signs in again and that
// sign-in's own sync sends the folder; the desktop, signed in afterwards,
// gets it with its sign-in's sync. Nobody clicks the sync indicator.
TEST_F(BundleWalk, AFolderLeftByARefusedSessionGoesOutWithTheNextSignIn)
{
    const char* const folder = "Made as the session ended";
    QProcess laptop;
    ASSERT_TRUE(startUntilReady(laptop, u"refused"_s, this->laptop())) << "the laptop did not get ready";
    m_service.withState([](bw::test::FakeServiceState& s) { s.endSessions(); });
    leaveSignal(u"ended"_s);
    EXPECT_EQ(finishPhase(laptop), 0);
    EXPECT_TRUE(liveFolderOnTheService(folder));

    QFile::remove(m_dir.filePath(u"sms-code"_s));
    QProcess desktop;
    startPhase(desktop, u"after-refused"_s, device(u"desktop"_s));
    EXPECT_EQ(finishPhase(desktop), 0);
}

// A note typed and left open when the process gets SIGTERM (a desktop
// log-out): the program stores it and ends by itself, and the next start
// lists it.
TEST_F(BundleWalk, ANoteTypedBeforeSigtermIsStoredAndFoundAtTheNextStart)
{
    ASSERT_EQ(runPhase(u"sigterm"_s), 0);
    {
        DatabaseFile db(databasePath());
        ASSERT_TRUE(db.isOpen());
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM folders WHERE folder_name = ? AND type = 1 AND delete_time IS NULL",
                             "Typed before SIGTERM"),
                  1);
        EXPECT_EQ(db.integer("SELECT COUNT(*) FROM note_cards WHERE instr(answer, ?) > 0 AND delete_time IS NULL",
                             "Kept through SIGTERM"),
                  1);
    }
    EXPECT_EQ(runPhase(u"after-sigterm"_s), 0);
}

// The desktop has typed into a note the laptop then deletes; after the sync
// that says so, the window's close asks, and "另存为新笔记" keeps the text in
// a new note of its own while the deleted one stays deleted.
TEST_F(BundleWalk, AClosingOverANoteDeletedElsewhereKeepsTheTextAsANewNote)
{
    const char* const question = "Question deleted on the laptop";
    const Device desktop = device(u"desktop"_s);
    QProcess follower;
    QProcess laptop;
    ASSERT_TRUE(startDesktopThenLaptop(follower, u"deleted-close"_s, desktop, laptop, u"deleted-lead"_s));
    const auto await = [&](bool deleted) {
        return awaitOnTheService(laptop, "FOLDER", "folderName", question, deleted);
    };
    EXPECT_TRUE(await(false)) << "the note never reached the service";
    leaveSignal(u"made"_s);
    EXPECT_TRUE(await(true)) << "the deletion never reached the service";
    leaveSignal(u"deleted"_s);
    EXPECT_EQ(finishPhase(laptop), 0);
    EXPECT_EQ(finishPhase(follower), 0);

    DatabaseFile db(desktop.documents + u"/brindlewick.db"_s);
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM folders WHERE folder_name = ? AND delete_time IS NOT NULL", question), 1)
        << "the deleted note stays deleted";
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM note_cards c JOIN folders f ON f.id = c.folder_id"
                         " WHERE instr(c.answer, ?) > 0 AND c.delete_time IS NULL AND f.delete_time IS NULL",
                         "Shared answer typed on the desktop"),
              1)
        << "the typed text in a live note";
}

} // namespace

// The desktop holds a note open in its editor while the laptop edits it
// online: the desktop's next sync shows the laptop's text in place; once the
// laptop deletes the note, the desktop's next sync says so, and nothing of
// the note comes back on either side.
TEST_F(BundleWalk, AnOpenNoteFollowsTheOtherDevicesEditAndThenItsDeletion)
{
    const char* const question = "Shared question about ribosomes";
    const char* const edited = "Shared answer edited on the laptop";
    const Device desktop = device(u"desktop"_s);
    QProcess follower;
    QProcess laptop;
    ASSERT_TRUE(startDesktopThenLaptop(follower, u"edit-follow"_s, desktop, laptop, u"edit-lead"_s));
    const auto awaitService = [&](const char* type, const char* key, const char* value, bool deleted) {
        return awaitOnTheService(laptop, type, key, value, deleted);
    };
    EXPECT_TRUE(awaitService("FOLDER", "folderName", question, false)) << "the note never reached the service";
    leaveSignal(u"made"_s);
    EXPECT_TRUE(awaitService("CARD", "answer", edited, false)) << "the edit never reached the service";
    leaveSignal(u"edited"_s);
    EXPECT_TRUE(awaitService("FOLDER", "folderName", question, true)) << "the deletion never reached the service";
    leaveSignal(u"deleted"_s);
    EXPECT_EQ(finishPhase(laptop), 0);
    EXPECT_EQ(finishPhase(follower), 0);

    DatabaseFile db(desktop.documents + u"/brindlewick.db"_s);
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM folders WHERE folder_name = ? AND delete_time IS NULL", question), 0);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM note_cards c JOIN folders f ON f.id = c.folder_id"
                         " WHERE f.folder_name = ? AND c.delete_time IS NULL",
                         question),
              0);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sync_items WHERE length(?) > 0", question), 0)
        << "the desktop sent nothing back";
}
