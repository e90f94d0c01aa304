#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace bw {

// A document shown inside the application: a white title bar with a back
// button and the title, the page below. The web view comes from the web-view
// plug-in, loaded on first use; a page that fails to load gets an error line,
// and back still works. Where no web view can start, the page goes to the
// system browser and the line says so. Only documents of the service's
// web host are shown (see ShellSettings::isInAppDocument).
class WebViewPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int loadTimeoutMs = 30000;

    WebViewPage(QString url, QString title, QWidget* parent = nullptr);

    [[nodiscard]] const QString& url() const { return m_url; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] int progress() const { return m_progress; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool hasError() const { return m_hasError; }

    // Opens the page as a full page over the window of from.
    static WebViewPage* open(QWidget* from, const QString& url, const QString& title);

signals:
    void closed();

private:
    void createView();
    void onProgress(int percent);
    void onFinished(bool ok);
    void showError(const QString& text);

    QString m_url;
    QString m_title;
    QPointer<QWidget> m_controller; // the web view
    QWidget* m_body;
    QLabel* m_errorLine;
    QProgressBar* m_progressBar;
    int m_progress = 0;
    bool m_isLoading = true;
    bool m_hasError = false;
    bool m_shown = false; // a document finished loading
};

} // namespace bw
