#pragma once

#include <QPointer>
#include <QWidget>

namespace bw {

struct AuthState;
struct AppVersionState;

namespace platform {
class RouterView;
}

// The desktop application's lifetime root: the router's pages under the
// application's theme, and the reactions that belong to no single page.
// Network failures become error toasts; returning to the foreground checks
// for an update; a finished check whose answer the state wants shown opens
// the update dialog; a sign-in re-reads the user's row and starts a
// synchronisation; a sign-in the service refused goes back to the login page.
// The window closes once the open editor has stored what was typed.
class DesktopApp final : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopApp(QWidget* parent = nullptr);

    [[nodiscard]] platform::RouterView* routerView() const { return m_routerView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSignInChanged(const AuthState& previous, const AuthState& next);
    void leaveRefusedSignIn();
    void onUpdateStateChanged(const AppVersionState& previous, const AppVersionState& next);
    void onApplicationStateChanged(Qt::ApplicationState state);

    bool m_closeLetThrough = false; // the close that follows the open edits' answer

    platform::RouterView* m_routerView;
    Qt::ApplicationState m_lastApplicationState;
    bool m_wasActive;           // the window has been active once: the start is over
    QPointer<QWidget> m_window; // whose close waits for the editor
    bool m_closeAgreed = false; // typed input of open dialogs may go with this close
};

} // namespace bw
