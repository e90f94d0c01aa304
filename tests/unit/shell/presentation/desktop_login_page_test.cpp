/*
 * Puts the login page in a router window and checks its input rules, double-press guard, resend
 * countdown, error texts, navigation after sign-in and layout by window width. Sign-in, sync and
 * platform channels are fakes placed in a provider scope, and the page's time moves when a test
 * advances the manual clock. A test fills fields or presses buttons, gives the scripted sign-in an
 * answer, and reads the outcome from the page, the router or the toast. A request stays open until
 * that answer, so tests can also look at the state in between.
 */
#include "app/features/shell/presentation/desktop_login_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/components/desktop_space_background.h"
#include "app/utils/toast/toast_utils.h"
#include "app/utils/toast/toast_widget.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

class LoginPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factor is set through a static call and outlives the fixture, so TearDown puts it
        // back to 1 for the tests that follow.
        platform::AnimationScale::setFactor(0);
        test::installShellFakes(m_scope, m_auth, m_sync, m_channels);
        m_auth->set(AuthState::guest(test::testUser(u"g"_s, QString())));
        // The clock, like the fakes above, must be in the scope before the window is shown below,
        // because that is when the page is built against it.
        m_scope.overrideWithValue(platform::deviceClockProvider,
                                  std::static_pointer_cast<platform::DeviceClock>(m_clock));
        m_router = std::make_unique<platform::Router>(
            std::vector<platform::RouteDefinition>{
                {u"/login"_s, [] { return static_cast<QWidget*>(new DesktopLoginPage); }, platform::Transition::none},
                {u"/home"_s,
                 [] {
                     auto* w = new QWidget;
                     w->setObjectName(u"home"_s);
                     return w;
                 },
                 platform::Transition::none}},
            u"/login"_s, nullptr);
        m_window = test::showRouterWindow(m_scope, *m_router, &m_view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // These lookups go by object name and type, so renaming a widget in the page makes them
        // null. The pointers are good for this first page alone: a test that navigates away and
        // back has to look its widgets up again.
        page = qobject_cast<DesktopLoginPage*>(m_view->currentPage());
        ASSERT_NE(page, nullptr);
        phone = page->findChild<QLineEdit*>(u"loginPhone"_s);
        code = page->findChild<QLineEdit*>(u"loginCode"_s);
        sendButton = page->findChild<QPushButton*>(u"loginSendCode"_s);
        loginButton = page->findChild<QPushButton*>(u"loginButton"_s);
        agree = page->findChild<QPushButton*>(u"loginAgree"_s);
    }
    void TearDown() override
    {
        // The window goes first, while the scope and the router, which are members, still exist
        // for the widgets being destroyed.
        delete m_window;
        ToastUtils::hideLoading();
        platform::AnimationScale::setFactor(1);
    }
    // Meets all of the conditions login() checks: an 11-digit number, a six-digit code and the
    // agreement. Tests of refusals fill the fields themselves.
    void fillValid()
    {
        phone->setText(u"13812345678"_s);
        code->setText(u"123456"_s);
        agree->click();
    }
    int requests(const QString& call) const { return int(m_auth->calls.count(call)); }

    // Declared first and so destroyed last, after the router and the fixture's own references to
    // the fakes.
    platform::ProviderScope m_scope;
    std::shared_ptr<test::ScriptedAuth> m_auth = std::make_shared<test::ScriptedAuth>();
    std::shared_ptr<test::ScriptedSync> m_sync = std::make_shared<test::ScriptedSync>();
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    std::shared_ptr<platform::ManualDeviceClock> m_clock = std::make_shared<platform::ManualDeviceClock>();
    std::unique_ptr<platform::Router> m_router;
    QWidget* m_window = nullptr;
    platform::RouterView* m_view = nullptr;
    DesktopLoginPage* page = nullptr;
    QLineEdit* phone = nullptr;
    QLineEdit* code = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* loginButton = nullptr;
    QPushButton* agree = nullptr;
};

} // namespace

TEST(DesktopLoginPage, PhoneRuleAndShake)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // The second digit decides much here: 0, 1 and 2 are refused, while 3, 5 and 9 pass. Blanks
    // around the number are ignored, and both 10 and 12 digits fail.
    const Case cases[] = {
        {"13812345678", true},   {"19912345678", true},
        {" 15012345678 ", true}, {"10812345678", false},
        {"11812345678", false},  {"12812345678", false},
        {"1381234567", false},   {"138123456789", false},
        {"23812345678", false},  {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DesktopLoginPage::isValidPhone(QString::fromLatin1(c.text)), c.valid);
    }
    // The offset is zero at both ends, so the form comes to rest where it started. One twelfth of
    // the way is the first peak, where the swing of 6 has already lost a twelfth.
    EXPECT_DOUBLE_EQ(DesktopLoginPage::shakeOffset(0), 0);
    EXPECT_NEAR(DesktopLoginPage::shakeOffset(1), 0, 1e-12);
    EXPECT_NEAR(DesktopLoginPage::shakeOffset(1.0 / 12), 5.5, 1e-12); // sin(pi/2) * 6 * 11/12
}

TEST_F(LoginPageTest, OnlyTheCodeDigitsAreSpacedOutNotTheHint)
{
    // A line edit draws its placeholder in its own font, so the spacing meant for the digits has
    // to go whenever the field is empty.
    EXPECT_EQ(code->font().letterSpacing(), 0);
    code->setText(u"12"_s);
    EXPECT_EQ(code->font().letterSpacing(), 3);
    code->clear();
    EXPECT_EQ(code->font().letterSpacing(), 0);
}

TEST_F(LoginPageTest, DoublePressGuardKeepsOneSignIn)
{
    fillValid();
    // Two separate checks hold back a repeated press. At 399 ms the time guard stops it; at 400 ms
    // the guard lets it through and the request still in flight stops it.
    page->login();
    m_clock->advance(399);
    page->login();
    EXPECT_EQ(requests(u"loginByCode"_s), 1);
    m_clock->advance(1); // 400 ms after the accepted one: passes the guard, stops while the first runs
    page->login();
    EXPECT_EQ(requests(u"loginByCode"_s), 1);
    EXPECT_TRUE(page->isLoggingIn());
    EXPECT_EQ(loginButton->text(), u"登录中…"_s);

    m_auth->answerLogin({std::nullopt, false});
    EXPECT_EQ(page->codeError(), std::optional<QString>(u"验证码不正确，请重新输入"_s));
    EXPECT_EQ(phone->text(), u"13812345678"_s); // kept for a retry
    // A further 400 ms gets the Return press past the guard even if the press at 400 ms started a
    // new interval.
    m_clock->advance(400);
    code->setFocus();
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(requests(u"loginByCode"_s), 2);
    EXPECT_FALSE(page->codeError().has_value()); // cleared when the attempt starts
}

TEST_F(LoginPageTest, EnterMovesFromPhoneToCodeThenSignsIn)
{
    fillValid();
    phone->setFocus();
    // Key_Enter is the keypad key and Key_Return the main one, so the two presses cover both. In
    // the phone field the key moves the focus and sends nothing, although the form is already
    // complete.
    QTest::keyClick(phone, Qt::Key_Enter);
    EXPECT_TRUE(code->hasFocus());
    EXPECT_EQ(requests(u"loginByCode"_s), 0);
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(requests(u"loginByCode"_s), 1);
}

TEST_F(LoginPageTest, RefusalsShowTheirMessagesAndTypingClearsThem)
{
    // Without agreement: the row turns red, the form shakes, nothing is sent.
    phone->setText(u"13812345678"_s);
    code->setText(u"123456"_s);
    page->login();
    EXPECT_TRUE(page->isAgreementHighlighted());
    EXPECT_EQ(page->shakeCount(), 1);
    EXPECT_EQ(requests(u"loginByCode"_s), 0);
    agree->click();
    EXPECT_FALSE(page->isAgreementHighlighted());

    // One digit short, with the agreement given and the code still valid, so the phone rule alone
    // can refuse. The clock step keeps the double-press guard from swallowing this attempt.
    phone->setText(u"1381234567"_s);
    m_clock->advance(400);
    page->login();
    EXPECT_EQ(page->phoneError(), std::optional<QString>(u"请输入正确的 11 位手机号"_s));
    EXPECT_TRUE(phone->hasFocus());
    // An edit alone does not remove the error; the text has to become a valid number first.
    phone->setText(u"138123456"_s);
    EXPECT_TRUE(page->phoneError().has_value()); // still not a number
    phone->setText(u"13812345678"_s);
    EXPECT_FALSE(page->phoneError().has_value());

    code->setText(u"12345"_s);
    m_clock->advance(400);
    page->login();
    EXPECT_EQ(page->codeError(), std::optional<QString>(u"请输入 6 位验证码"_s));
    EXPECT_TRUE(code->hasFocus());
    code->setText(u"123456"_s);
    EXPECT_FALSE(page->codeError().has_value());
    // Counts over the whole test: none of the three refused attempts reached the sign-in service.
    EXPECT_EQ(requests(u"loginByCode"_s), 0);
}

TEST_F(LoginPageTest, CodeRequestCountsDownAndRefusesWhileCounting)
{
    EXPECT_FALSE(sendButton->isEnabled());
    phone->setText(u"13812345678"_s);
    EXPECT_TRUE(sendButton->isEnabled());
    EXPECT_EQ(sendButton->text(), u"获取验证码"_s);
    sendButton->click();
    EXPECT_TRUE(page->isSending());
    EXPECT_FALSE(sendButton->isEnabled());
    m_auth->answerSendCode({std::nullopt, true});
    EXPECT_EQ(sendButton->text(), u"60s后重发"_s);
    EXPECT_TRUE(code->hasFocus());
    m_clock->advance(1000);
    EXPECT_EQ(sendButton->text(), u"59s后重发"_s);
    // Called directly because click() does nothing on a disabled button. This shows that the
    // method itself refuses during the countdown.
    page->sendCode();
    EXPECT_EQ(requests(u"sendCode"_s), 1);
    // With the first second this makes 60 s, so the count ends at 0 and no timer may be left
    // pending.
    m_clock->advance(59'000);
    EXPECT_EQ(page->countdown(), 0);
    EXPECT_EQ(sendButton->text(), u"获取验证码"_s);
    EXPECT_TRUE(sendButton->isEnabled());
    EXPECT_EQ(m_clock->pendingCount(), 0);

    // A failed request starts no countdown, which leaves the user free to try again at once.
    sendButton->click();
    m_auth->answerSendCode({std::nullopt, false});
    ASSERT_NE(ToastUtils::current(), nullptr);
    EXPECT_EQ(ToastUtils::current()->message(), u"验证码发送失败"_s);
    EXPECT_EQ(ToastUtils::current()->icon(), u"error"_s);
    EXPECT_EQ(page->countdown(), 0);
}

TEST_F(LoginPageTest, SuccessShowsItThenGoesHomeOnlyWhileOpen)
{
    fillValid();
    page->login();
    m_auth->answerLogin({std::nullopt, true});
    EXPECT_EQ(loginButton->text(), u"登录成功"_s);
    // The success text stays for 600 ms: at 599 the route is still the login page, one more
    // millisecond leads home.
    m_clock->advance(599);
    EXPECT_EQ(m_router->location(), u"/login"_s);
    m_clock->advance(1);
    EXPECT_EQ(m_router->location(), u"/home"_s);

    // A result that arrives after the page has gone changes nothing.
    m_router->go(u"/login"_s);
    QApplication::processEvents();
    // A new page was built for this visit, so its widgets are looked up here instead of through
    // the fixture's pointers.
    auto* second = qobject_cast<DesktopLoginPage*>(m_view->currentPage());
    ASSERT_NE(second, nullptr);
    second->findChild<QLineEdit*>(u"loginPhone"_s)->setText(u"13812345678"_s);
    second->findChild<QLineEdit*>(u"loginCode"_s)->setText(u"123456"_s);
    second->findChild<QPushButton*>(u"loginAgree"_s)->click();
    m_clock->advance(1000);
    second->login();
    // Deleted with the request still open. Neither the late answer nor the 1000 ms after it,
    // longer than the 600 ms delay, may move the route.
    delete second;
    m_auth->answerLogin({std::nullopt, true});
    m_clock->advance(1000);
    EXPECT_EQ(m_router->location(), u"/login"_s);
}

TEST_F(LoginPageTest, NarrowWindowsDropTheMoonAndTightenTheCard)
{
    struct Case
    {
        int width;
        bool moon;
        bool compact;
    };
    // At 719 the moon is gone but the card keeps its normal form, so the two changes happen at
    // different widths.
    for (const Case& c : {Case{1280, true, false}, Case{719, false, false}, Case{519, false, true}}) {
        SCOPED_TRACE(c.width);
        m_window->resize(c.width, 700);
        QApplication::processEvents();
        EXPECT_EQ(page->findChild<DesktopSpaceBackground*>()->options().showMoon, c.moon);
        EXPECT_EQ(page->findChild<QWidget*>(u"loginCard"_s)->property("isCompact").toBool(), c.compact);
    }
}

TEST_F(LoginPageTest, AgreementLinksOpenInTheBrowserOrSaySoWhenTheyCannot)
{
    auto* links = page->findChild<QLabel*>(u"loginAgreeText"_s);
    emit links->linkActivated(u"/privacy.html"_s);
    EXPECT_EQ(m_channels->calls, QStringList{u"url_launcher.launch"_s});
    EXPECT_EQ(ToastUtils::current(), nullptr);
    // The channel call itself succeeds but reports false, meaning that no browser was opened. That
    // must lead to a message just as a channel error would concern the user.
    m_channels->answer = [](const QString&, const QString&, const QVariant&) {
        return platform::ChannelReply::success(false);
    };
    emit links->linkActivated(u"/agreement.html"_s);
    ASSERT_NE(ToastUtils::current(), nullptr);
    EXPECT_EQ(ToastUtils::current()->message(), u"无法打开网页"_s);
}
