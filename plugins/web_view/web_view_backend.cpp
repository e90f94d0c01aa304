#include <QDesktopServices>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

bool isBrowserUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        && !url.host().isEmpty();
}

// A page asked for by a link that opens a new window: its first address goes
// to the system browser, and the page goes away.
class BrowserHandOff final : public QWebEnginePage
{
public:
    explicit BrowserHandOff(QObject* parent)
        : QWebEnginePage(parent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (isBrowserUrl(url))
            QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

// Shows only pages of one origin; any other http or https address opens in
// the system browser, everything else (file:, custom schemes) is refused.
class OriginPage final : public QWebEnginePage
{
public:
    OriginPage(QUrl origin, QObject* parent)
        : QWebEnginePage(parent)
        , m_origin(std::move(origin))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        const bool sameOrigin = url.scheme() == m_origin.scheme() && url.host() == m_origin.host()
            && url.port(defaultPort(url)) == m_origin.port(defaultPort(m_origin));
        if (sameOrigin)
            return true;
        if (isMainFrame && isBrowserUrl(url))
            QDesktopServices::openUrl(url);
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return new BrowserHandOff(this); }

private:
    static int defaultPort(const QUrl& url) { return url.scheme() == QStringLiteral("https") ? 443 : 80; }

    QUrl m_origin;
};

} // namespace

// Loaded at run time by the web view plug-in on first use. No channel to
// native code is installed: the pages are documents, not applications.
extern "C" Q_DECL_EXPORT QWidget* bw_web_view_create(const char* allowedOrigin)
{
    auto* view = new QWebEngineView();
    view->setPage(new OriginPage(QUrl(QString::fromUtf8(allowedOrigin), QUrl::StrictMode), view));
    // A failed load ends in loadFinished(false) and the application's own line,
    // not the engine's English error page.
    view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    return view;
}
