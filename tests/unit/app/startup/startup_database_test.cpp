#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app/startup/database_refusal_dialog.h"
#include "app/app/startup/startup_database.h"
#include "platform/sqlite/database.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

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
    const std::optional<QString> refusal = openDatabaseAtStart();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, u"数据库版本 20 高于本应用支持的版本 14，请升级应用后再打开："_s + dbPath());
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(QDir(m_documents.path()).entryList(QDir::Files), QStringList{u"brindlewick.db"_s});
}

TEST_F(StartupDatabase, AMissingFileIsCreatedAndStartUpGoesOn)
{
    EXPECT_EQ(openDatabaseAtStart(), std::nullopt);
    EXPECT_EQ(DatabaseService::database().userVersion(), 14);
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
