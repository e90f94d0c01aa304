#pragma once

#include <functional>

#include <QDialog>

#include "app/features/app_update/domain/app_version_info.h"

class QLabel;
class QPushButton;

namespace bw::platform { class NavigatorKey; }

namespace bw {

// The update offer: ignore the version (unless forced), download the
// installer, then start it.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction)>;
    using Outcome = std::function<void(bool)>;
    using OnUpdate = std::function<void(Progress, Outcome)>;   // the download; true when it worked
    using OnInstall = std::function<void(Outcome)>;            // true when the installer started

    static inline const QString routeName = QStringLiteral("update_dialog");

    // Opens the dialog as the modal route "update_dialog" over the navigator,
    // unless that route is on top already or no navigator is mounted. An
    // empty onIgnore offers no way to ignore the version.
    static void show(platform::NavigatorKey& navigator, std::function<void()> onIgnore, OnUpdate onUpdate,
                     const AppVersionInfo& info, OnInstall onInstall);

    UpdateDialog(const AppVersionInfo& info, std::function<void()> onIgnore, OnUpdate onUpdate, OnInstall onInstall,
                 QWidget* parent = nullptr);

    [[nodiscard]] bool isForced() const { return m_forced; }

public slots:
    // A forced update cannot be dismissed.
    void reject() override;

private:
    void startDownload();
    void startInstall();

    bool m_forced;
    std::function<void()> m_onIgnore;
    OnUpdate m_onUpdate;
    OnInstall m_onInstall;
    QLabel* m_status;
    QPushButton* m_action;
    bool m_downloaded = false;
};

} // namespace bw
