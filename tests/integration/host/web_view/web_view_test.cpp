#include <memory>

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/plugin_registrar.h"
#include "plugins/web_view/web_view_plugin.h"
#include "tests/support/images/image_server.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

// Stands in for the system browser: what QDesktopServices was asked to open.
class BrowserStandIn final : public QObject
{
    Q_OBJECT
public:
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened.append(url.toString()); }
};

namespace {

constexpr int waitMs = 30000;

// Opens a window, loads an image, fetches, and navigates, all towards
// `other`, a second origin; then asks its own origin for /done.
std::string documentPage(const std::string& other)
{
    const QString page = uR"(<!doctype html><html><body style="margin: 0">
<a href="%1/clicked" style="display: block; width: 300px; height: 200px">elsewhere</a>
<script>
window.open('%1/opened');
const image = new Image();
image.onload = image.onerror = async () => {
    try { await fetch('%1/fetched'); } catch (e) {}
    location.href = '%1/moved';
    new Image().src = '/done';
};
image.src = '%1/image.png';
</script></body></html>)"_s;
    return page.arg(QString::fromStdString(other)).toStdString();
}

class WebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test machines run as root, or in containers without the namespaces
        // the engine's sandbox needs.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        engine::EngineProject project;
        project.aotLibraryPath = QString::fromUtf8(TEST_APP_LIBRARY).toStdU16String();
        m_engine = engine::Engine::create(project);
        ASSERT_NE(m_engine, nullptr);
        plugins::registerWebViewPlugin(m_engine->registrar(u"WebViewPlugin"_s));
        QDesktopServices::setUrlHandler(u"http"_s, &m_browser, "open");
        QDesktopServices::setUrlHandler(u"https"_s, &m_browser, "open");
        m_document.put("/page.html", documentPage(m_other.baseUrl()), "text/html");
        m_document.put("/done", "", "text/plain");
        m_view = openDocument();
        // Where the engine must run (CI sets the switch), one that cannot start
        // fails the test: a skip would leave the page's containment untested.
        if (m_view == nullptr && qEnvironmentVariableIsSet("BW_WEB_ENGINE_EXPECTED"))
            FAIL() << "the web engine did not start, and BW_WEB_ENGINE_EXPECTED is set";
        if (m_view == nullptr)
            GTEST_SKIP() << "the web engine cannot start here (no GL screen)";
    }
    void TearDown() override
    {
        delete m_window;
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
    }

    // The view of the document page, shown, once the page asked for /done;
    // null when no engine can start here.
    QWebEngineView* openDocument()
    {
        const engine::MethodResult made = m_engine->messenger().invoke(
            u"web_view"_s, u"createView"_s,
            QVariantMap{{u"url"_s, QString::fromStdString(m_document.url("/page.html"))},
                        {u"allowedOrigin"_s, QString::fromStdString(m_document.baseUrl())}});
        if (!made.isSuccess())
            return nullptr;
        auto* view = qobject_cast<QWebEngineView*>(made.value.value<QObject*>());
        m_window = new QWidget;
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        m_window->resize(640, 400);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_document.requestCount("/done") == 1; }, waitMs));
        return view;
    }

    std::unique_ptr<engine::Engine> m_engine;
    QWebEngineView* m_view = nullptr; // the document page's, once it asked for /done
    BrowserStandIn m_browser;
    test::ImageServer m_document;
    test::ImageServer m_other; // the same host on another port: another origin
    QWidget* m_window = nullptr;
};

} // namespace

TEST_F(WebViewTest, APageReachesNoOtherOriginAndItsScriptsOpenNothing)
{
    EXPECT_EQ(m_other.requestTargets(), std::vector<std::string>{});
    EXPECT_EQ(m_browser.opened, QStringList{});
}

TEST_F(WebViewTest, ALinkTheUserClicksOpensInTheSystemBrowser)
{
    QWebEngineView* view = m_view;
    const QString link = QString::fromStdString(m_other.url("/clicked"));
    QWidget* content = view->focusProxy();
    ASSERT_NE(content, nullptr);
    QSignalSpy hovered(view->page(), &QWebEnginePage::linkHovered);
    const QPoint onLink(100, 100);
    QTest::mouseMove(content, onLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hovered.isEmpty() && hovered.last().at(0) == link; }, waitMs));
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    QTest::mouseClick(content, Qt::LeftButton, {}, onLink);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_browser.opened.isEmpty(); }, waitMs));
    EXPECT_EQ(m_browser.opened, QStringList{link});
    EXPECT_EQ(m_other.requestTargets(), std::vector<std::string>{});
    // The engine ends the refused navigation as a failed load, which the view
    // marks so that the page keeps its document instead of an error line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, waitMs));
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_TRUE(view->property(plugins::navigationRefusedProperty).toBool());
    EXPECT_EQ(view->url().toString(), QString::fromStdString(m_document.url("/page.html")));
}

#include "web_view_test.moc"
