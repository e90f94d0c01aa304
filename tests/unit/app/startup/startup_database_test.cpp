#include <functional>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app/startup/database_damage_watch.h"
#include "app/app/startup/database_refusal_dialog.h"
#include "app/app/startup/startup_database.h"
#include "platform/sqlite/database.h"
#include "platform/sqlite/sqlite_exception.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/unwritable_places.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

class StartupDatabase : public test::LocalDatabaseTest
{
protected:
    [[nodiscard]] QString dbPath() const { return documentsFile(u"brindlewick.db"_s); }
    [[nodiscard]] QByteArray fileBytes() const
    {
        QFile file(dbPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(StartupDatabase, AFileFromANewerBuildIsRefusedWithItsPathAndLeftUntouched)
{
    {
        auto db = platform::Database::open(dbPath());
        db->execute(u"CREATE TABLE future (x)"_s);
        db->setUserVersion(20);
    }
    const QByteArray before = fileBytes();
    const std::optional<DatabaseRefusal> refusal = openDatabaseAtStart();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, u"数据库版本 20 高于本应用支持的版本 14，请升级应用后再打开："_s + dbPath());
    EXPECT_FALSE(refusal->canRetry);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(QDir(m_documents.path()).entryList(QDir::Files), QStringList{u"brindlewick.db"_s});
}

TEST_F(StartupDatabase, AMissingFileIsCreatedAndStartUpGoesOn)
{
    EXPECT_EQ(openDatabaseAtStart(), std::nullopt);
    EXPECT_EQ(DatabaseService::database().userVersion(), 14);
}

// Every file start-up cannot use is told in the refusal dialog with its
// reason and path, is left byte for byte as it was, and "退出" ends the
// process; a locked one offers "重试", which goes on once the lock is gone.
class UnusableDatabase : public StartupDatabase
{
public:
    using StartupDatabase::writeFile;

    // A file of the current schema, closed again.
    void makeCurrentFile()
    {
        ASSERT_EQ(openDatabaseAtStart(), std::nullopt);
        DatabaseService::resetForTesting();
        platform::setDocumentsDirOverride(m_folder);
    }

    [[nodiscard]] QString path() const { return m_folder + u"/brindlewick.db"_s; }

    // A table of about a hundred pages at the file's end, written through
    // and closed, so that the file alone holds it.
    void addFiller()
    {
        auto db = platform::Database::open(path());
        db->execute(u"CREATE TABLE filler (id INTEGER PRIMARY KEY, body TEXT)"_s);
        db->execute(uR"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
            INSERT INTO filler (id, body) SELECT i, printf('%0200d', i) FROM n)"_s);
    }

    // Overwrites four pages a little before the file's end with noise; the
    // header page stays as it was.
    void damagePages()
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray header = file.read(100);
        const int pageSize = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
        const qint64 pages = file.size() / pageSize;
        ASSERT_GT(pages, 40);
        QByteArray noise(4 * pageSize, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        ASSERT_TRUE(file.seek((pages - 20) * pageSize));
        ASSERT_EQ(file.write(noise), noise.size());
    }

protected:
    void SetUp() override
    {
        StartupDatabase::SetUp();
        m_folder = m_documents.path();
    }
    void TearDown() override
    {
        StartupDatabase::TearDown();
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    [[nodiscard]] QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Another program's connection that keeps the file to itself.
    [[nodiscard]] std::unique_ptr<platform::Database> holdLocked() const
    {
        auto other = platform::Database::open(path());
        other->executeScript(u"PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE held (x);"_s);
        return other;
    }
    // Another program's connection in the middle of a write: the log lets
    // readers past it.
    [[nodiscard]] std::unique_ptr<platform::Database> holdMidWrite() const
    {
        auto other = platform::Database::open(path());
        other->executeScript(u"BEGIN IMMEDIATE; CREATE TABLE held (x);"_s);
        return other;
    }

    // Answers the refusal dialog, once one shows while an event loop runs,
    // with the button of that text, and keeps its message.
    void answerDialog(QTimer& poll, const QString& answer, QString& message, bool& answered,
                      const std::function<void()>& beforeAnswer = {})
    {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&, answer, beforeAnswer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<DatabaseRefusalDialog*>(w);
                if (!d || !d->isVisible() || answered)
                    continue;
                message = d->findChild<QLabel*>(u"refusalMessage"_s)->text();
                m_buttons.clear();
                for (QPushButton* b : d->findChildren<QPushButton*>())
                    m_buttons << b->text();
                for (QPushButton* b : d->findChildren<QPushButton*>())
                    if (b->text() == answer) {
                        answered = true;
                        if (beforeAnswer)
                            beforeAnswer();
                        QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
                    }
            }
        });
        poll.start();
    }

    // Runs start-up's open and answers the dialog with the button of that
    // text; gives the dialog's message and whether start-up may go on.
    std::pair<QString, bool> start(const QString& answer, const std::function<void()>& beforeAnswer = {})
    {
        QString message;
        bool answered = false;
        QTimer poll;
        answerDialog(poll, answer, message, answered, beforeAnswer);
        const bool goesOn = DatabaseRefusalDialog::openOrRefuse(7);
        // A refusal ends the event loop with the exit code once it runs.
        if (!goesOn) {
            EXPECT_EQ(QCoreApplication::exec(), 7);
        }
        return {message, goesOn};
    }

    QString m_folder;
    QStringList m_buttons;
};

TEST_F(UnusableDatabase, DamagedFilesAreRefusedAndLeftAsTheyWere)
{
    const std::pair<const char*, std::function<void(UnusableDatabase&)>> cases[] = {
        {"random bytes",
         [](UnusableDatabase& t) {
             QByteArray noise(16 * 1024, '\0');
             for (qsizetype i = 0; i < noise.size(); ++i)
                 noise[i] = static_cast<char>((i * 7919 + 13) % 251);
             t.writeFile(u"brindlewick.db"_s, noise);
         }},
        {"truncated",
         [](UnusableDatabase& t) {
             t.makeCurrentFile();
             QFile file(t.path());
             ASSERT_TRUE(file.resize(4096));
         }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        prepare(*this);
        const QByteArray before = bytes();
        const auto [message, goesOn] = start(u"退出"_s);
        EXPECT_FALSE(goesOn);
        EXPECT_TRUE(message.startsWith(u"数据库文件已损坏"_s)) << message.toStdString();
        EXPECT_TRUE(message.endsWith(path()));
        EXPECT_EQ(m_buttons, QStringList{u"退出"_s});
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{u"brindlewick.db"_s});
        DatabaseService::resetForTesting();
        platform::setDocumentsDirOverride(m_folder);
        QFile::remove(path());
    }
}

// Damaged pages behind a sound header let the file open: the check of every
// page, which runs beside the start once its first frame is shown, finds
// them and ends the application in the same refusal, the file untouched.
TEST_F(UnusableDatabase, DamagedPagesAreRefusedByTheCheckAfterStartAndLeftAsTheyWere)
{
    makeCurrentFile();
    addFiller();
    damagePages();
    const QByteArray before = bytes();
    const auto [nothing, goesOn] = start(u"退出"_s);
    ASSERT_TRUE(goesOn);
    watchForDatabaseDamage(7);
    QTimer poll;
    QString message;
    bool answered = false;
    answerDialog(poll, u"退出"_s, message, answered);
    DatabaseService::database().checkPagesInBackground();
    EXPECT_EQ(QCoreApplication::exec(), 7);
    platform::setDamageListener({});
    EXPECT_EQ(message, u"数据库文件已损坏或不是有效的数据库："_s + path());
    EXPECT_EQ(m_buttons, QStringList{u"退出"_s});
    DatabaseService::resetForTesting();
    EXPECT_EQ(bytes(), before);
}

// Damage that a statement meets after start-up is told the same way, and
// the statement fails with those words, never SQLite's own.
TEST_F(UnusableDatabase, ADamagedPageMetLaterShowsTheSameRefusal)
{
    makeCurrentFile();
    addFiller();
    ASSERT_EQ(openDatabaseAtStart(), std::nullopt);
    watchForDatabaseDamage(7);
    damagePages();
    // What the open read stays in no cache: the next read must go to the file.
    (void)DatabaseService::rawQuery(u"PRAGMA shrink_memory"_s);
    QTimer poll;
    QString message;
    bool answered = false;
    answerDialog(poll, u"退出"_s, message, answered);
    QString failure;
    try {
        (void)DatabaseService::rawQuery(u"SELECT count(body) FROM filler"_s);
    } catch (const platform::SqliteException& e) {
        failure = e.message();
    }
    EXPECT_EQ(QCoreApplication::exec(), 7);
    platform::setDamageListener({});
    const QString expected = u"数据库文件已损坏或不是有效的数据库："_s + path();
    EXPECT_EQ(failure, expected);
    EXPECT_EQ(message, expected);
}

TEST_F(UnusableDatabase, ALockedFileOffersARetryThatGoesOnOnceTheLockIsGone)
{
    const std::pair<const char*, std::function<std::unique_ptr<platform::Database>()>> holders[] = {
        {"kept to itself", [this] { return holdLocked(); }},
        {"in the middle of a write", [this] { return holdMidWrite(); }},
    };
    for (const auto& [name, hold] : holders) {
        SCOPED_TRACE(name);
        makeCurrentFile();
        std::unique_ptr<platform::Database> other = hold();
        const auto [message, goesOn] = start(u"重试"_s, [&] {
            other->executeScript(u"ROLLBACK"_s);
            other.reset();
        });
        EXPECT_TRUE(message.startsWith(u"数据库文件正被其他程序占用"_s)) << message.toStdString();
        EXPECT_TRUE(message.endsWith(path()));
        m_buttons.sort();
        EXPECT_EQ(m_buttons, (QStringList{u"退出"_s, u"重试"_s}));
        EXPECT_TRUE(goesOn);
        EXPECT_EQ(DatabaseService::database().userVersion(), 14);
    }
}

TEST_F(UnusableDatabase, ALockedFileEndsStartUpOnQuit)
{
    makeCurrentFile();
    const std::unique_ptr<platform::Database> other = holdLocked();
    const auto [message, goesOn] = start(u"退出"_s);
    EXPECT_FALSE(goesOn);
    EXPECT_TRUE(message.startsWith(u"数据库文件正被其他程序占用"_s));
}

TEST_F(UnusableDatabase, AFolderWithoutWritePermissionIsRefused)
{
    makeCurrentFile();
    const QByteArray before = bytes();
    ASSERT_TRUE(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner));
    // Root writes anywhere: this thread gives up that right while start-up opens.
    const test::WithoutFileOverride asUser;
    const auto [message, goesOn] = start(u"退出"_s);
    EXPECT_FALSE(goesOn);
    EXPECT_TRUE(message.startsWith(u"没有写入权限"_s)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(path()));
    EXPECT_EQ(bytes(), before);
}

TEST_F(UnusableDatabase, AFullDiskIsRefused)
{
    test::SmallVolume volume(2 * 1024 * 1024);
    if (!volume.isMounted())
        GTEST_SKIP() << "no small volume can be mounted here: " << volume.error().toStdString();
    m_folder = volume.path();
    platform::setDocumentsDirOverride(m_folder);
    makeCurrentFile();
    volume.fill();
    const QByteArray before = bytes();
    const auto [message, goesOn] = start(u"退出"_s);
    EXPECT_FALSE(goesOn);
    EXPECT_TRUE(message.startsWith(u"磁盘空间不足"_s)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(path()));
    DatabaseService::resetForTesting();
    EXPECT_EQ(bytes(), before);
}

TEST(DatabaseRefusalDialog, ShowsTheRefusalAndEndsTheProcessWhenClosed)
{
    const QString message =
        u"数据库版本 20 高于本应用支持的版本 14，请升级应用后再打开：/home/u/Documents/brindlewick.db"_s;
    DatabaseRefusalDialog::showAndQuitWhenClosed(message, 1);
    DatabaseRefusalDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<DatabaseRefusalDialog*>(w); d && d->isVisible())
            dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"无法打开数据库"_s);
    auto* text = dialog->findChild<QLabel*>(u"refusalMessage"_s);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), message);
    auto* quit = dialog->findChild<QPushButton*>();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), u"退出"_s);
    QTimer::singleShot(0, quit, [quit] { QTest::mouseClick(quit, Qt::LeftButton); });
    EXPECT_EQ(QCoreApplication::exec(), 1);
}

} // namespace
} // namespace bw
