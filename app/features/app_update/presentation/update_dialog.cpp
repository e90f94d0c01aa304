#include "app/features/app_update/presentation/update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/router/navigator_key.h"

namespace bw {

void UpdateDialog::show(platform::NavigatorKey& navigator, std::function<void()> onIgnore, OnUpdate onUpdate,
                        const AppVersionInfo& info, OnInstall onInstall)
{
    QWidget* context = navigator.context();
    if (!context || navigator.topModalRouteName() == routeName)
        return;
    auto* dialog = new UpdateDialog(info, std::move(onIgnore), std::move(onUpdate), std::move(onInstall),
                                    context->window());
    navigator.openModal(dialog, routeName);
}

UpdateDialog::UpdateDialog(const AppVersionInfo& info, std::function<void()> onIgnore, OnUpdate onUpdate,
                           OnInstall onInstall, QWidget* parent)
    : QDialog(parent)
    , m_forced(info.forceUpdate)
    , m_onIgnore(std::move(onIgnore))
    , m_onUpdate(std::move(onUpdate))
    , m_onInstall(std::move(onInstall))
    , m_status(new QLabel(this))
    , m_action(new QPushButton(QStringLiteral("下载并安装"), this))
{
    setObjectName(routeName);
    setWindowTitle(m_forced ? QStringLiteral("需要更新") : QStringLiteral("发现新版本"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("最新版本：v") + info.latestVersion, this));
    if (info.updateContent && !info.updateContent->isEmpty()) {
        auto* content = new QLabel(QStringLiteral("更新内容：\n") + *info.updateContent, this);
        content->setWordWrap(true);
        layout->addWidget(content);
    }
    if (m_forced)
        layout->addWidget(new QLabel(QStringLiteral("当前版本过低，需要更新后才能继续使用"), this));
    m_status->setObjectName(QStringLiteral("updateStatus"));
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (m_onIgnore) {
        auto* later = new QPushButton(QStringLiteral("稍后提醒"), this);
        later->setObjectName(QStringLiteral("updateIgnore"));
        connect(later, &QPushButton::clicked, this, [this] {
            m_onIgnore();
            QDialog::reject();
        });
        buttons->addWidget(later);
    }
    m_action->setObjectName(QStringLiteral("updateAction"));
    connect(m_action, &QPushButton::clicked, this, [this] { m_downloaded ? startInstall() : startDownload(); });
    buttons->addWidget(m_action);
    layout->addLayout(buttons);
}

void UpdateDialog::reject()
{
    if (!m_forced)
        QDialog::reject();
}

void UpdateDialog::startDownload()
{
    m_action->setEnabled(false);
    m_status->setText(QStringLiteral("正在下载新版本..."));
    QPointer<UpdateDialog> self(this);
    m_onUpdate(
        [self](double fraction) {
            if (self && fraction > 0)
                self->m_status->setText(QStringLiteral("正在下载新版本 %1%").arg(int(fraction * 100)));
        },
        [self](bool ok) {
            if (!self)
                return;
            self->m_action->setEnabled(true);
            if (!ok) {
                self->m_status->setText(QStringLiteral("下载失败，请稍后重试"));
                return;
            }
            self->m_downloaded = true;
            self->m_status->clear();
            self->m_action->setText(QStringLiteral("立即更新"));
        });
}

void UpdateDialog::startInstall()
{
    m_action->setEnabled(false);
    m_action->setText(QStringLiteral("正在启动安装程序..."));
    QPointer<UpdateDialog> self(this);
    m_onInstall([self](bool ok) {
        if (!self || ok)
            return;
        self->m_action->setEnabled(true);
        self->m_action->setText(QStringLiteral("立即更新"));
        self->m_status->setText(QStringLiteral("启动安装程序失败，请稍后重试"));
    });
}

} // namespace bw
