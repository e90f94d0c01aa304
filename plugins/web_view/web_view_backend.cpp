#include <QChildEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "plugins/web_view/web_view_plugin.h"

namespace {

bool isBrowserUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        && !url.host().isEmpty();
}

int defaultPort(const QUrl& url)
{
    return url.scheme() == QStringLiteral("https") ? 443 : 80;
}

// Scheme, host and port, each exactly. data: and blob: never match: those a
// page makes itself are read inside the engine without coming here, only
// frames of them do, and a document needs none (nor ws:).
bool isOnOrigin(const QUrl& url, const QUrl& origin)
{
    return url.scheme() == origin.scheme() && url.host() == origin.host()
        && url.port(defaultPort(url)) == origin.port(defaultPort(origin));
}

// Sees every request of the profile's pages, whatever made it (frames,
// images, scripts, fetches, sockets, workers): only the origin is reached.
class OriginFilter final : public QWebEngineUrlRequestInterceptor
{
public:
    OriginFilter(QUrl origin, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_origin(std::move(origin))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!isOnOrigin(info.requestUrl(), m_origin))
            info.block(true);
    }

private:
    QUrl m_origin;
};

// The link under the pointer when the user last let go of a mouse button on
// the page. A script can navigate as a link does and open windows, but makes
// no input event on the view, so this is what tells the user's click.
class UserClicks final : public QObject
{
public:
    UserClicks(QWebEngineView* view, QWebEnginePage* page)
        : QObject(page)
    {
        // The page is drawn by a child of the view, which gets the input and
        // may be replaced while the view lives.
        view->installEventFilter(this);
        for (QObject* child : view->children())
            child->installEventFilter(this);
        connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) { m_hovered = QUrl(url); });
    }

    // True once for the link the user just clicked.
    bool take(const QUrl& url)
    {
        const bool clicked = !m_clicked.isEmpty() && url == m_clicked;
        if (clicked)
            m_clicked.clear();
        return clicked;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        else if (event->type() == QEvent::MouseButtonPress)
            m_clicked.clear();
        else if (event->type() == QEvent::MouseButtonRelease)
            m_clicked = m_hovered;
        return false;
    }

private:
    QUrl m_hovered;
    QUrl m_clicked;
};

// Shows only pages of one origin. A link of another http or https address
// that the user clicks opens in the system browser; nothing else leaves the
// origin or opens anywhere.
class OriginPage final : public QWebEnginePage
{
public:
    OriginPage(QUrl origin, QWebEngineProfile* profile, QWebEngineView* view)
        : QWebEnginePage(profile, view)
        , m_view(view)
        , m_origin(std::move(origin))
        , m_clicks(new UserClicks(view, this))
    {
        // No window is ever made (createWindow answers none): a clicked link
        // to a new window goes to the browser, a script's window.open nowhere.
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            if (request.isUserInitiated())
                handOff(request.requestedUrl());
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const bool onOrigin = isOnOrigin(url, m_origin);
        // The engine ends a refused navigation in loadFinished(false) while
        // the document stays shown: the view says which failure that was.
        if (isMainFrame)
            m_view->setProperty(bw::plugins::navigationRefusedProperty, !onOrigin);
        if (onOrigin)
            return true;
        // A script's location= comes as a clicked link as well.
        if (isMainFrame && type == NavigationTypeLinkClicked)
            handOff(url);
        return false;
    }

private:
    void handOff(const QUrl& url)
    {
        if (isBrowserUrl(url) && m_clicks->take(url))
            QDesktopServices::openUrl(url);
    }

    QWebEngineView* m_view; // the page's parent
    QUrl m_origin;
    UserClicks* m_clicks;
};

} // namespace

// Loaded at run time by the web view plug-in on first use. No channel to
// native code is installed: the pages are documents, not applications.
extern "C" Q_DECL_EXPORT QWidget* bw_web_view_create(const char* allowedOrigin)
{
    const QUrl origin(QString::fromUtf8(allowedOrigin), QUrl::StrictMode);
    auto* view = new QWebEngineView();
    // A profile of the view's own, kept in memory: its filter binds no other
    // page, and nothing of a document is written to disk. The engine wants
    // it to outlive its page.
    auto* profile = new QWebEngineProfile;
    profile->setUrlRequestInterceptor(new OriginFilter(origin, profile));
    auto* page = new OriginPage(origin, profile, view);
    QObject::connect(page, &QObject::destroyed, profile, [profile] { delete profile; });
    view->setPage(page);
    // A failed load ends in loadFinished(false) and the application's own line,
    // not the engine's English error page.
    view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    return view;
}
