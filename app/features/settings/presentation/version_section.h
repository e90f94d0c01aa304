#pragma once

#include <functional>

#include "app/features/settings/presentation/settings_controls.h"

class QLabel;

namespace bw {

class AppVersionNotifier;
struct AppVersionState;

// "v1.0.0（Build 1）", or "读取中…" while the running version is unknown.
[[nodiscard]] QString versionText(const AppVersionState& state);
// The line under the explanation: what the last check found.
[[nodiscard]] QString versionStatusText(const AppVersionState& state);

// The version card: running version, status line and "检查更新".
class VersionSection final : public SettingsCard
{
    Q_OBJECT
public:
    using Notifier = std::function<AppVersionNotifier&()>;
    explicit VersionSection(Notifier notifier, QWidget* parent = nullptr);

    // Shows the notifier's state again.
    void refresh();

    // The manual check: a loading toast, then the outcome as a toast (none
    // when an update was found: the update dialog opens instead).
    void onCheckUpdate();
    [[nodiscard]] SettingsButton* checkButton() const { return m_button; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString shownVersion() const;

private:
    Notifier m_notifier;
    QLabel* m_version;
    QLabel* m_status;
    SettingsButton* m_button;
    bool m_checking = false;
};

} // namespace bw
