/*
 * Drives UpdateDialog through its buttons, clicks and keys, and checks what it shows at each
 * phase. The fixture stands in for the downloader and the installer: its callbacks only count the
 * call and keep the progress and outcome functions, which a test calls later to move the dialog
 * on. The last test paints the dialog over a red window and samples a pixel to check the scrim.
 */
#include "app/features/app_update/presentation/update_dialog.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/app/theme/app_theme.h"
#include "tests/support/qt_printers.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

// An update is on offer in every case; the flag and the two addresses decide which buttons and
// texts the dialog picks.
AppVersionInfo offer(bool forced, std::optional<QString> download, std::optional<QString> store = std::nullopt)
{
    AppVersionInfo info;
    info.hasUpdate = true;
    info.forceUpdate = forced;
    info.latestVersion = u"1.2.0"_s;
    info.updateContent = u"修复若干问题"_s;
    info.downloadUrl = std::move(download);
    info.storeUrl = std::move(store);
    return info;
}

const QString installerUrl = u"https://dl.example.com/Setup.exe"_s;

// The dialog over a window, with the download and the install held until
// the test answers them.
class UpdateDialogTest : public ::testing::Test
{
protected:
    // The dialog is a child of the window and goes with it. A test that deletes the window itself
    // must clear m_window or call open again, or this would delete it twice.
    void TearDown() override { delete m_window; }

    // Builds a fresh window and dialog and replaces both pointers without deleting the old ones,
    // so a test that opens again deletes the previous window first. Without withInstall the
    // install callback stays empty.
    void open(const AppVersionInfo& info, bool withInstall = true)
    {
        m_window = new QWidget;
        m_window->resize(1000, 700);
        UpdateDialog::OnInstall install;
        if (withInstall)
            install = [this](UpdateDialog::Outcome done) {
                ++m_installs;
                m_installDone = std::move(done);
            };
        m_dialog = new UpdateDialog(
            info, [this] { ++m_ignored; },
            [this](UpdateDialog::Progress progress, UpdateDialog::Outcome done) {
                // Nothing is answered here, so the dialog stays in its downloading phase until the
                // test calls m_updateDone.
                ++m_updates;
                m_progress = std::move(progress);
                m_updateDone = std::move(done);
            },
            install, m_window);
        // Closing then destroys the dialog, which turns the QPointer null; the tests wait for that
        // to know it was dismissed.
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_window->show();
        m_dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    QPushButton* button(const QString& name) { return m_dialog->findChild<QPushButton*>(name); }
    // A button that does not exist counts as not shown, as does one whose parent is hidden.
    bool shown(const QString& name)
    {
        auto* b = button(name);
        return b && b->isVisible();
    }
    QString action() { return button(u"updateAction"_s)->text(); }
    void clickAt(QPoint at) { QTest::mouseClick(m_dialog, Qt::LeftButton, {}, at); }

    QWidget* m_window = nullptr;
    QPointer<UpdateDialog> m_dialog;
    int m_ignored = 0, m_updates = 0, m_installs = 0;
    UpdateDialog::Progress m_progress;
    UpdateDialog::Outcome m_updateDone, m_installDone;
};

TEST_F(UpdateDialogTest, ButtonsPerCase)
{
    struct Case
    {
        bool forced;
        std::optional<QString> download, store;
        bool later;
        QString action;
    };
    // An empty download address counts as none, so the third case goes to the store. The fourth
    // has neither address and still offers the store. Only the forced cases lose the ignore
    // button.
    const Case cases[] = {
        {false, installerUrl, std::nullopt, true, u"下载并安装"_s},
        {true, installerUrl, std::nullopt, false, u"下载并安装"_s},
        {false, u""_s, u"https://store.example.com/app"_s, true, u"前往应用商店更新"_s},
        {true, std::nullopt, std::nullopt, false, u"前往应用商店更新"_s},
    };
    for (const Case& c : cases) {
        open(offer(c.forced, c.download, c.store));
        EXPECT_EQ(shown(u"updateIgnore"_s), c.later);
        EXPECT_FALSE(shown(u"updateInstallLater"_s));
        EXPECT_EQ(action(), c.action);
        EXPECT_EQ(m_dialog->findChild<QLabel*>(u"updateTitle"_s)->text(), c.forced ? u"需要更新"_s : u"发现新版本"_s);
        bool notice = false;
        for (QLabel* l : m_dialog->findChildren<QLabel*>())
            notice |= l->text() == u"当前版本过低，需要更新后才能继续使用"_s && l->isVisible();
        EXPECT_EQ(notice, c.forced);
        delete m_window;
        // Cleared because TearDown deletes m_window again after the last case.
        m_window = nullptr;
    }
}

TEST_F(UpdateDialogTest, DownloadShowsProgressThenOffersTheInstall)
{
    open(offer(false, installerUrl));
    button(u"updateAction"_s)->click();
    EXPECT_EQ(m_dialog->phase(), UpdateDialog::Phase::downloading);
    auto* bar = m_dialog->findChild<QProgressBar*>(u"updateProgress"_s);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 0); // indeterminate while the size is unknown
    EXPECT_EQ(m_dialog->progressText(), u"正在下载新版本..."_s);
    EXPECT_FALSE(button(u"updateAction"_s)->isEnabled());
    EXPECT_FALSE(button(u"updateIgnore"_s)->isEnabled());
    // A click on a disabled button does nothing, so the download is not started a second time.
    button(u"updateAction"_s)->click();
    EXPECT_EQ(m_updates, 1);

    // 0.426 is 42.6 percent and shows as 43, so the figure is rounded, not cut off. A known share
    // also gives the bar a real range.
    m_progress(0.426);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(m_dialog->progressText(), u"正在下载新版本 43%"_s);
    m_updateDone(true);
    EXPECT_EQ(m_dialog->phase(), UpdateDialog::Phase::downloaded);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(m_dialog->findChild<QLabel*>(u"updateReady"_s)->isVisible());
    EXPECT_TRUE(shown(u"updateInstallLater"_s));
    EXPECT_FALSE(shown(u"updateIgnore"_s));
    EXPECT_EQ(action(), u"立即更新"_s);

    button(u"updateAction"_s)->click();
    EXPECT_EQ(action(), u"正在启动安装程序..."_s);
    EXPECT_FALSE(button(u"updateAction"_s)->isEnabled());
    EXPECT_FALSE(button(u"updateInstallLater"_s)->isEnabled());
    // A failed launch puts the install button back in use, so the user can try again without
    // another download.
    m_installDone(false);
    EXPECT_EQ(m_dialog->message(), u"启动安装程序失败，请稍后重试"_s);
    EXPECT_EQ(action(), u"立即更新"_s);
    EXPECT_TRUE(button(u"updateAction"_s)->isEnabled());
    EXPECT_EQ(m_installs, 1);

    button(u"updateInstallLater"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_dialog.isNull(); }, 30'000));
    // Putting the install off closes the dialog but does not count as ignoring the version.
    EXPECT_EQ(m_ignored, 0);
}

TEST_F(UpdateDialogTest, FailuresLeaveTheDialogOpenWithTheirMessage)
{
    open(offer(false, installerUrl));
    button(u"updateAction"_s)->click();
    m_updateDone(false);
    EXPECT_EQ(m_dialog->phase(), UpdateDialog::Phase::idle);
    EXPECT_EQ(m_dialog->message(), u"下载失败，请稍后重试"_s);
    EXPECT_TRUE(button(u"updateAction"_s)->isEnabled());
    delete m_window;

    // The store goes through the same update callback as a download; only the failure message
    // differs.
    open(offer(false, std::nullopt, u"https://store.example.com/app"_s));
    button(u"updateAction"_s)->click();
    m_updateDone(false);
    EXPECT_EQ(m_dialog->message(), u"无法跳转应用商店，请手动前往应用商店更新"_s);
    delete m_window;

    // A download that worked without an install action is not left spinning.
    open(offer(false, installerUrl), false);
    button(u"updateAction"_s)->click();
    m_updateDone(true);
    EXPECT_EQ(m_dialog->phase(), UpdateDialog::Phase::downloaded);
    // With no install callback the click must report a failed launch at once, as no outcome would
    // ever arrive.
    button(u"updateAction"_s)->click();
    EXPECT_EQ(m_dialog->message(), u"启动安装程序失败，请稍后重试"_s);
}

TEST_F(UpdateDialogTest, OnlyAnOptionalUpdateCanBeDismissed)
{
    open(offer(true, installerUrl));
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    // The corner lies outside the dialog's card, on the scrim, where a click dismisses an optional
    // update.
    clickAt({5, 5});
    // Lets pending events run, so that a close begun by the key or the click would have taken
    // effect before the checks.
    QApplication::processEvents();
    ASSERT_FALSE(m_dialog.isNull());
    EXPECT_TRUE(m_dialog->isVisible());
    delete m_window;

    open(offer(false, installerUrl));
    clickAt({5, 5});
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_dialog.isNull(); }, 30'000));
    // A click on the scrim only closes the dialog; the ignore callback belongs to the updateIgnore
    // button.
    EXPECT_EQ(m_ignored, 0);
    delete m_window;

    open(offer(false, installerUrl));
    button(u"updateIgnore"_s)->click();
    EXPECT_EQ(m_ignored, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_dialog.isNull(); }, 30'000));
}

} // namespace

// Under the application's look the scrim dims the page beneath; the look's
// own dialog background must not fill it.
TEST(UpdateDialogLook, TheScrimShowsThePageBeneathDimmed)
{
    // The style sheet is shared by the whole application, so the old one is kept and put back once
    // the picture is taken.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(AppTheme::glassDarkTheme().styleSheet);
    QWidget window;
    window.resize(800, 600);
    window.setAutoFillBackground(true);
    QPalette red = window.palette();
    red.setColor(QPalette::Window, QColor(250, 0, 0));
    window.setPalette(red);
    auto* dialog = new UpdateDialog(
        offer(false, installerUrl), [] {}, [](UpdateDialog::Progress, UpdateDialog::Outcome) {}, {}, &window);
    window.show();
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Grabbing the window paints its children too, so the picture holds the scrim over the red.
    // The point sits at the left edge, half way down, clear of the card; its red should be 250 *
    // 115 / 255 = 112, give or take 6.
    const QColor corner = window.grab().toImage().pixelColor(10, 300);
    qApp->setStyleSheet(before);
    // Red at 115/255 under black at 140/255.
    EXPECT_NEAR(corner.red(), 250 * 115 / 255, 6) << corner.name().toStdString();
    EXPECT_LE(corner.green(), 6);
    EXPECT_LE(corner.blue(), 6);
}
