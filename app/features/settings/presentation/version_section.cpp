/*
 * Shows the running version and lets the user check for a newer one. What is displayed is derived
 * from the notifier's state by two free functions, and refresh() is the one place that copies it
 * into the labels and the button. A manual check sets a flag of the card's own, refreshes, and
 * waits for the notifier's callback, which clears the flag, refreshes again and reports the
 * outcome.
 */
#include "app/features/settings/presentation/version_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/features/app_update/application/app_version_notifier.h"
#include "app/utils/toast/toast_utils.h"

using namespace Qt::StringLiterals;

namespace bw {

QString versionText(const AppVersionState& state)
{
    if (state.currentVersion.isEmpty())
        return u"读取中…"_s;
    return u"v%1（Build %2）"_s.arg(state.currentVersion).arg(state.currentBuildNumber);
}

// The order of the tests matters: failure comes before the stored result, so an update found
// earlier is not announced after a later check has failed.
QString versionStatusText(const AppVersionState& state)
{
    // An older answer says nothing once a later check failed.
    if (state.error || (state.versionInfo && state.lastCheckFailed))
        return u"检查更新失败，请稍后重试"_s;
    if (!state.versionInfo)
        return u"点击右侧按钮检查是否有新版本"_s;
    if (state.versionInfo->hasUpdate)
        return u"发现新版本 v%1，点击检查更新即可下载"_s.arg(state.versionInfo->latestVersion);
    return u"当前已是最新版本"_s;
}

VersionSection::VersionSection(Notifier notifier, QWidget* parent)
    : SettingsCard(parent)
    , m_notifier(std::move(notifier))
{
    setObjectName(u"settingsVersionSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(settingsText(u"版本更新"_s, u"font-size: 17px; font-weight: bold; color: white;"_s, this));
    head->addStretch(1);
    m_version = settingsText(QString(), u"font-size: 13px; color: #94a3b8;"_s, this);
    m_version->setObjectName(u"settingsVersionText"_s);
    head->addWidget(m_version);
    column->addLayout(head);
    auto* explanation = settingsText(
        u"检查并下载最新版本。下载完成后可选择立即更新，更新时应用会自动关闭，安装完成后自动重新启动。"_s,
        u"font-size: 13px; color: #94a3b8;"_s, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto* row = new QHBoxLayout;
    m_status = settingsText(QString(), u"font-size: 13px; color: #cbd5e1;"_s, this);
    m_status->setObjectName(u"settingsVersionStatus"_s);
    m_status->setWordWrap(true);
    row->addWidget(m_status, 1);
    m_button = new SettingsButton(u"检查更新"_s, {}, false, this);
    m_button->setObjectName(u"settingsCheckUpdate"_s);
    row->addWidget(m_button);
    column->addLayout(row);
    // Needs the labels and the button, so it comes last; it also gives the button its first
    // action.
    refresh();
}

QString VersionSection::statusText() const
{
    return m_status->text();
}

QString VersionSection::shownVersion() const
{
    return m_version->text();
}

void VersionSection::refresh()
{
    const AppVersionState& state = m_notifier().state();
    m_version->setText(versionText(state));
    m_status->setText(versionStatusText(state));
    // Either flag counts: the notifier may be busy with a check started elsewhere, while
    // m_checking covers the one started by this card.
    const bool checking = state.isChecking || m_checking;
    m_button->setLabel(checking ? u"检查中…"_s : u"检查更新"_s);
    m_button->setLoading(checking);
    if (checking)
        m_button->setAction({});
    else
        m_button->setAction([this] { onCheckUpdate(); });
}

void VersionSection::onCheckUpdate()
{
    AppVersionNotifier& notifier = m_notifier();
    // The button has no action during a check, but this method is public and can be called without
    // it.
    if (notifier.state().isChecking || m_checking)
        return;
    m_checking = true;
    ToastUtils::showLoading(this, u"正在检查更新"_s);
    // This takes the action away from the button whose click may be running it. That works because
    // click() runs a copy.
    refresh();
    // The answer may arrive after the card or the notifier is destroyed; a guarded pointer is then
    // null, where a captured raw pointer would dangle.
    QPointer<VersionSection> self(this);
    QPointer<AppVersionNotifier> checked(&notifier);
    notifier.checkForUpdate(true, true, [self, checked] {
        if (!self)
            return;
        self->m_checking = false;
        ToastUtils::hideLoading();
        self->refresh();
        if (!checked)
            return;
        const AppVersionState& state = checked->state();
        // A failed check counts as a failure even if versionInfo still holds an earlier answer, in
        // line with the status text.
        if (state.lastCheckFailed || !state.versionInfo)
            ToastUtils::showError(self, u"检查更新失败，请检查网络后重试"_s);
        else if (!state.versionInfo->hasUpdate)
            ToastUtils::showSuccess(self, u"当前已是最新版本"_s);
        // An update found: the root view opens the update dialog.
    });
}

} // namespace bw
