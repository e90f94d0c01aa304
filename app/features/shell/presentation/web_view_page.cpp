/*
 * Shows one document in a page with its own title bar, using a view obtained at run time over the
 * "web_view" channel. The constructor builds the frame and queues createView, which checks the
 * address, asks for the view and wires its signals to onProgress and onFinished. Without a view,
 * the address goes to the "url_launcher" channel instead. Failures end in showError, which swaps
 * the view for a line of text. m_isLoading links these paths: it starts true, and the first finish
 * or error clears it, which also makes the load timeout do nothing.
 */
#include "app/features/shell/presentation/web_view_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/features/shell/presentation/shell_settings.h"
#include "app/utils/logging/app_logger.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

const QString loadFailed = u"页面加载失败，请检查网络后重试"_s;
// Where no engine can show the page, it went to the system browser instead.
const QString openedInBrowser = u"此页面无法在应用内显示，已在系统浏览器中打开"_s;
const QString browserFailed = u"此页面无法在应用内显示，也无法打开系统浏览器"_s;

// Connects a signal of the plug-in's view by its signature: the view's class
// lives in the plug-in and is not known here.
void connectBySignature(QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    // Both lookups need the normalized signature, such as "loadProgress(int)", and give -1 when
    // there is none. A view without the signal is then simply left unconnected.
    const int s = sender->metaObject()->indexOfSignal(signal);
    const int r = receiver->metaObject()->indexOfSlot(slot);
    if (s >= 0 && r >= 0)
        QObject::connect(sender, sender->metaObject()->method(s), receiver, receiver->metaObject()->method(r));
}

} // namespace

// Receives the view's signals; slots are what connectBySignature needs.
class WebViewSignals final : public QObject
{
    Q_OBJECT
public:
    WebViewSignals(std::function<void(int)> progress, std::function<void(bool)> finished, QObject* parent)
        : QObject(parent)
        , m_progress(std::move(progress))
        , m_finished(std::move(finished))
    {
    }

public slots:
    void progress(int percent) { m_progress(percent); }
    void finished(bool ok) { m_finished(ok); }

private:
    std::function<void(int)> m_progress;
    std::function<void(bool)> m_finished;
};

WebViewPage::WebViewPage(QString url, QString title, QWidget* parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_title(std::move(title))
    , m_body(new QWidget(this))
    , m_errorLine(new platform::PlainLabel(loadFailed, m_body))
    , m_progressBar(new QProgressBar(this))
{
    setObjectName(u"webViewPage"_s);
    // A QWidget subclass paints its style sheet background only with this attribute. The selector
    // names the object, so the white background does not spread to child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#webViewPage { background: white; }"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(u"webViewTitleBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#webViewTitleBar { background: white; border-bottom: 1px solid #eef0f4; }"_s);
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto* back = new QPushButton(bar);
    back->setObjectName(u"webViewBack"_s);
    back->setIcon(AppIcons::icon(AppIcon::back, QColor(0x1f, 0x29, 0x37)));
    back->setIconSize(QSize(22, 22));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(u"QPushButton { background: transparent; border: none; border-radius: 20px; }"
                        "QPushButton:hover { background: #f1f3f6; }"_s);
    // Emits closed before the layer is taken down, so directly connected listeners run while the
    // page is still in place.
    connect(back, &QPushButton::clicked, this, [this] {
        emit closed();
        platform::OverlayHost::closeLayerOf(this);
    });
    row->addWidget(back);
    auto* heading = new platform::PlainLabel(m_title, bar);
    heading->setStyleSheet(u"font-size: 18px; font-weight: 600; color: #111827; background: transparent;"_s);
    row->addWidget(heading, 1);
    column->addWidget(bar);

    m_progressBar->setFixedHeight(2);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setStyleSheet(u"QProgressBar { background: transparent; border: none; }"
                                 "QProgressBar::chunk { background: #2f71f0; }"_s);
    column->addWidget(m_progressBar);

    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_errorLine->setObjectName(u"webViewError"_s);
    m_errorLine->setAlignment(Qt::AlignCenter);
    m_errorLine->setStyleSheet(u"font-size: 14px; color: #6b7280; background: transparent;"_s);
    m_errorLine->hide();
    bodyLayout->addWidget(m_errorLine);
    column->addWidget(m_body, 1);
    // createView looks up its ProviderScope from this widget, and open creates the page without a
    // parent. Queuing delays the lookup until the event loop runs, after showPage has been called.
    // With this as the context object, the call is dropped if the page is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { createView(); }, Qt::QueuedConnection);
}

WebViewPage* WebViewPage::open(QWidget* from, const QString& url, const QString& title)
{
    auto* page = new WebViewPage(url, title);
    platform::OverlayHost::of(from).showPage(page);
    return page;
}

void WebViewPage::createView()
{
    // Checked before any channel is used: a refused address reaches neither the view nor the
    // system browser.
    if (!ShellSettings::isInAppDocument(QUrl(m_url, QUrl::StrictMode))) {
        showError(loadFailed);
        return;
    }
    const platform::ChannelClient channel(u"web_view"_s,
                                          platform::ProviderScope::of(this).read(platform::hostChannelsProvider));
    QWidget* view = nullptr;
    try {
        const QVariant reply = channel.call(
            u"createView"_s, QVariantMap{{u"url"_s, m_url}, {u"allowedOrigin"_s, ShellSettings::documentBaseUrl()}});
        // The cast gives null for a reply that holds no widget, so that case and a
        // ChannelException share the fallback below.
        view = qobject_cast<QWidget*>(reply.value<QObject*>());
    } catch (const platform::ChannelException&) {
        view = nullptr;
    }
    if (!view) {
        // No engine here (none installed, no GL, or it may not run as this
        // user): the document opens in the system browser instead, and the
        // page says so rather than blame the network.
        bool opened = false;
        try {
            const platform::ChannelClient launcher(
                u"url_launcher"_s, platform::ProviderScope::of(this).read(platform::hostChannelsProvider));
            // If the launcher throws, opened stays false and the page reports that the browser
            // could not be opened either.
            opened = launcher.call(u"launch"_s, QVariantMap{{u"url"_s, m_url}}).toBool();
        } catch (const platform::ChannelException& e) {
            AppLogger::w(u"打开链接失败: "_s + m_url + u", "_s + e.message());
        }
        showError(opened ? openedInBrowser : browserFailed);
        return;
    }
    m_controller = view;
    // A load that never ends ends here.
    QTimer::singleShot(loadTimeoutMs, this, [this] {
        // A load that finished after 29 seconds has already cleared m_isLoading, so the timer
        // changes nothing at 30. The timer is bound to this and does not fire into a destroyed
        // page.
        if (m_isLoading)
            showError(loadFailed);
    });
    view->setParent(m_body);
    // The receiver is a child of the view and the view a child of m_body, so neither outlives the
    // page that the callbacks capture.
    auto* receiver = new WebViewSignals([this](int p) { onProgress(p); }, [this](bool ok) { onFinished(ok); }, view);
    connectBySignature(view, "loadProgress(int)", receiver, "progress(int)");
    connectBySignature(view, "loadFinished(bool)", receiver, "finished(bool)");
    // Shares the layout with the hidden error line; showError hides the view, which leaves the
    // whole body to the centred text.
    m_body->layout()->addWidget(view);
    view->show();
}

void WebViewPage::onProgress(int percent)
{
    m_progress = percent;
    m_progressBar->setValue(percent);
}

void WebViewPage::onFinished(bool ok)
{
    m_isLoading = false;
    m_progressBar->hide();
    if (ok) {
        // Set only by a successful load, so a refused navigation during the very first load still
        // ends in the error line.
        m_shown = true;
        return;
    }
    // A link away that the view refused (to the browser, or nowhere) leaves
    // the document in place.
    if (m_shown && m_controller->property("navigationRefused").toBool())
        return;
    showError(loadFailed);
}

void WebViewPage::showError(const QString& text)
{
    m_isLoading = false;
    m_hasError = true;
    m_progressBar->hide();
    // Null when createView got no view, and QPointer also resets itself if the view is deleted
    // elsewhere.
    if (m_controller)
        m_controller->hide();
    m_errorLine->setText(text);
    m_errorLine->show();
}

} // namespace bw

#include "web_view_page.moc"
