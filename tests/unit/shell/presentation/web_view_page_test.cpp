#include "app/features/shell/presentation/web_view_page.h"

#include <optional>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/features/shell/presentation/shell_settings.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"

using namespace bw;
using namespace Qt::StringLiterals;

// Stands in for the plug-in's web view: the same two signals.
class StandInWebView final : public QWidget
{
    Q_OBJECT
signals:
    // The tests emit both signals themselves; nothing is loaded. Q_OBJECT in a source file is why
    // the generated moc file is included at the end.
    void loadProgress(int progress);
    void loadFinished(bool ok);
};

namespace {

class WebViewPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::installShellFakes(m_scope, m_auth, m_sync, m_channels);
        m_channels->answer = [this](const QString&, const QString& method, const QVariant&) {
            // Looks at m_view on each call, so a test changes the outcome by deleting or replacing
            // the view, even after SetUp.
            if (method != u"createView"_s || !m_view)
                return platform::ChannelReply::error(u"unavailable"_s, u"no web view"_s);
            return platform::ChannelReply::success(QVariant::fromValue<QObject*>(m_view.data()));
        };
        m_window = new QWidget;
        m_scope.attachTo(m_window);
        m_window->resize(900, 600);
        m_window->show();
    }
    // Takes open pages with it, and with them a view that one of them has adopted.
    void TearDown() override { delete m_window; }

    // Runs pending events once, so work that opening has queued is done before the test looks.
    WebViewPage* open(const QString& url)
    {
        WebViewPage* page = WebViewPage::open(m_window, url, u"隐私政策"_s);
        QApplication::processEvents();
        return page;
    }

    platform::ProviderScope m_scope;
    std::shared_ptr<test::ScriptedAuth> m_auth = std::make_shared<test::ScriptedAuth>();
    std::shared_ptr<test::ScriptedSync> m_sync = std::make_shared<test::ScriptedSync>();
    std::shared_ptr<test::RecordingChannels> m_channels = std::make_shared<test::RecordingChannels>();
    // A QPointer turns null when a page destroys the view, so the fixture can tell that it is gone
    // and delete m_view stays harmless.
    QPointer<StandInWebView> m_view = new StandInWebView;
    QWidget* m_window = nullptr;
};

} // namespace

TEST(ShellSettings, InAppPagesStayOnTheDocumentHost)
{
    const QString base = ShellSettings::documentBaseUrl();
    ASSERT_TRUE(base.startsWith(u"https://"_s));
    const QString host = QUrl(base).host();
    struct Case
    {
        QString url;
        bool allowed;
    };
    // Scheme and host both count: plain http on the right host is refused, and so is a longer name
    // that merely begins with that host.
    const Case cases[] = {
        {base + u"/privacy.html"_s, true},
        {u"http://"_s + host + u"/privacy.html"_s, false},
        {u"https://elsewhere.example/privacy.html"_s, false},
        {u"https://"_s + host + u".evil.example/privacy.html"_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(ShellSettings::isInAppDocument(QUrl(c.url, QUrl::StrictMode)), c.allowed);
    }
}

TEST_F(WebViewPageTest, ShowsTheDocumentAndAFailedLoadAsAnErrorLineWithBackStillWorking)
{
    WebViewPage* page = open(ShellSettings::documentUrl(u"/privacy.html"_s));
    EXPECT_EQ(m_channels->calls, QStringList{u"web_view.createView"_s});
    // The page has put the view it was given into its own window.
    ASSERT_EQ(m_view->parentWidget()->window(), m_window);
    emit m_view->loadProgress(40);
    EXPECT_EQ(page->progress(), 40);
    EXPECT_TRUE(page->isLoading());
    emit m_view->loadFinished(false);
    EXPECT_TRUE(page->hasError());
    EXPECT_TRUE(page->findChild<QLabel*>(u"webViewError"_s)->isVisible());

    // The way back has to work after a failed load too, and leaves no layer behind.
    page->findChild<QPushButton*>(u"webViewBack"_s)->click();
    EXPECT_EQ(platform::OverlayHost::of(m_window).layerCount(), 0);
}

// A link away that the view refused ends in a failed load while the document
// stays: the page keeps it. A refused first load (a redirect away, say) has
// nothing to keep and a later real failure is still one.
TEST_F(WebViewPageTest, ARefusedNavigationAwayKeepsTheShownDocument)
{
    struct Case
    {
        const char* name;
        bool shownBefore;
        bool refused;
        bool error;
    };
    const Case cases[] = {
        {"refused after the document", true, true, false},
        {"refused first load", false, true, true},
        {"failure after the document", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete m_view; // the fixture's view, never shown; a case's own goes with its page
        // Closing a page destroys its view, so each case needs a new one before it opens its page.
        m_view = new StandInWebView;
        WebViewPage* page = open(ShellSettings::documentUrl(u"/privacy.html"_s));
        if (c.shownBefore)
            emit m_view->loadFinished(true);
        // loadFinished(false) looks the same for a refusal and a real failure; this property is
        // what tells them apart, so it is set before the signal.
        m_view->setProperty("navigationRefused", c.refused);
        emit m_view->loadFinished(false);
        EXPECT_EQ(page->hasError(), c.error);
        EXPECT_EQ(m_view->isVisible(), !c.error);
        page->findChild<QPushButton*>(u"webViewBack"_s)->click();
        // Lets the closed layer finish its removal before the next case starts.
        QApplication::processEvents();
    }
}

// Where no engine can start (as root with its sandbox on, say), the document
// goes to the system browser, and the page tells what became of it, never a
// network failure.
TEST_F(WebViewPageTest, WithoutAWebViewTheBrowserOpensItAndThePageSaysSo)
{
    // With the view gone, the page gets an error for createView and has to turn to the browser.
    delete m_view;
    struct Case
    {
        const char* name;
        std::optional<bool> launched; // none: the launcher's channel fails
        QString line;
    };
    const Case cases[] = {
        {"opened in the browser", true, u"此页面无法在应用内显示，已在系统浏览器中打开"_s},
        {"the browser refused", false, u"此页面无法在应用内显示，也无法打开系统浏览器"_s},
        {"no launcher", std::nullopt, u"此页面无法在应用内显示，也无法打开系统浏览器"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list grows from case to case, and the comparison below expects the calls of this one
        // alone.
        m_channels->calls.clear();
        // A missing value falls through to the error reply, so a failing launcher and one that
        // answers false are separate cases that end in the same text.
        m_channels->answer = [&c](const QString&, const QString& method, const QVariant&) {
            if (method == u"launch"_s && c.launched)
                return platform::ChannelReply::success(*c.launched);
            return platform::ChannelReply::error(u"unavailable"_s, u"no web view"_s);
        };
        WebViewPage* noView = open(ShellSettings::documentUrl(u"/agreement.html"_s));
        EXPECT_EQ(m_channels->calls, (QStringList{u"web_view.createView"_s, u"url_launcher.launch"_s}));
        EXPECT_TRUE(noView->hasError());
        auto* line = noView->findChild<QLabel*>(u"webViewError"_s);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), c.line);
        platform::OverlayHost::closeLayerOf(noView);
        QApplication::processEvents();
    }
}

TEST_F(WebViewPageTest, AForeignAddressShowsOnlyTheErrorLine)
{
    // A refused address asks for no view, so no page would take ownership of this one.
    delete m_view;
    WebViewPage* foreign = open(u"https://elsewhere.example/x.html"_s);
    EXPECT_TRUE(foreign->hasError());
    // Neither the web view nor the system browser is asked: a foreign address is not passed on,
    // unlike a document that merely lacks a view.
    EXPECT_TRUE(m_channels->calls.isEmpty());
}

#include "web_view_page_test.moc"
