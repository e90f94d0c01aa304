#pragma once

#include <functional>

#include <QDialog>

#include "app/features/app_update/domain/app_version_info.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace bw::platform {
class NavigatorKey;
}

namespace bw {

// The update offer, drawn inside the window over a dim scrim: download the
// installer with progress and then start it, or open the store page. A
// forced update has no way to be put off: no later buttons, and neither
// Escape nor a click outside closes it.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction)>;
    using Outcome = std::function<void(bool)>;
    using OnUpdate = std::function<void(Progress, Outcome)>; // the download (or the store page); true when it worked
    using OnInstall = std::function<void(Outcome)>;          // true when the installer started

    enum class Phase { idle, downloading, downloaded, installing };

    static inline const QString routeName = QStringLiteral("update_dialog");
    static constexpr int installMessageMs = 4000;
    static constexpr int notesMaxHeight = 200;
    // The window's own title bar stays above the scrim: its close ends the
    // application even while a forced update is offered.
    static constexpr int titleBarHeight = 56;

    // Opens the dialog as the modal route "update_dialog" over the navigator,
    // unless that route is on top already or no navigator is mounted. An
    // empty onIgnore offers no way to ignore the version.
    static void show(platform::NavigatorKey& navigator, std::function<void()> onIgnore, OnUpdate onUpdate,
                     const AppVersionInfo& info, OnInstall onInstall);

    // info is read once: later answers do not reach an open dialog.
    UpdateDialog(const AppVersionInfo& info, std::function<void()> onIgnore, OnUpdate onUpdate, OnInstall onInstall,
                 QWidget* parent = nullptr);
    ~UpdateDialog() override;

    [[nodiscard]] bool isForced() const { return m_forced; }
    [[nodiscard]] bool isDesktopInstall() const { return m_desktopInstall; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString progressText() const;

public slots:
    // A forced update cannot be dismissed.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startUpdate();
    void installNow();
    void remindLater();
    void refresh();
    void showMessage(const QString& text, int durationMs = 0);
    void followParent();
    void keepFocus();

    bool m_forced;
    bool m_desktopInstall;
    std::function<void()> m_onIgnore;
    OnUpdate m_onUpdate;
    OnInstall m_onInstall;
    Phase m_phase = Phase::idle;
    double m_progress = 0;

    QWidget* m_card;
    QWidget* m_progressBlock;
    QProgressBar* m_bar;
    QLabel* m_progressText;
    QLabel* m_ready;
    QLabel* m_message;
    QTimer* m_messageTimer;
    QPushButton* m_later = nullptr;
    QPushButton* m_installLater = nullptr;
    QPushButton* m_action;
};

} // namespace bw
