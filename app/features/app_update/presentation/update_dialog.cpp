/*
 * Builds the update offer and drives it through its phases, from idle through downloading and
 * downloaded to installing. The button handlers and the callbacks given to the caller set m_phase
 * and m_progress, and refresh() then derives the texts, visibility and enabled state of the
 * controls from them. Given a parent, the dialog is a child widget laid over the page instead of a
 * window, so it has to follow the parent's size, stop keys for the page and keep the focus itself.
 * Many methods therefore branch on isWindow().
 */
#include "app/features/app_update/presentation/update_dialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/components/glass_border_painter.h"
#include "platform/router/navigator_key.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int cardWidth = 440;

QLabel* text(const QString& value, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    // Release notes and version come from the service; plain text keeps markup in them from being
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The background rule is appended, so the style passed in has to end with a semicolon.
    label->setStyleSheet(style + u" background: transparent;"_s);
    return label;
}

QPushButton* button(const QString& label, const QString& name, bool primary, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(110, 38);
    b->setStyleSheet(
        primary ? u"QPushButton { color: white; font-size: 14px; font-weight: bold; border: none; border-radius: 10px; "
                  u"padding: 0 18px;"
                  u" background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3b82f6, stop:1 #2563eb); }"
                  u" QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #60a5fa, stop:1 "
                  u"#3b82f6); }"
                  u" QPushButton:disabled { color: rgba(255,255,255,0.7); background: rgba(59,130,246,0.45); }"_s
                : u"QPushButton { color: #e2e8f0; font-size: 14px; border: 1px solid rgba(255,255,255,0.16); "
                  u"border-radius: 10px;"
                  u" padding: 0 18px; background: rgba(255,255,255,0.06); }"
                  u" QPushButton:hover { background: rgba(255,255,255,0.12); }"
                  u" QPushButton:disabled { color: rgba(226,232,240,0.4); }"_s);
    return b;
}

// The card in the middle: dark glass with the shared outline.
class DialogCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xF2141B2E));
        p.drawRoundedRect(GlassBorderPainter::outlineRect(size()), 18, 18);
        GlassBorderPainter{18, GlassBorderPainter::defaultColors()}.paint(p, size());
    }
};

// The widget the scrim covers: the outermost one that shares the context's
// native window. A sibling of a native child (the host's view) would be drawn
// over it but never get the input, which the window system sends to the view.
QWidget* overlayParent(QWidget* context)
{
    QWidget* host = context;
    // Climbs until the host is a window or its parent has a native window of its own. The context
    // must not be null; a widget that is not a window has a parent, so the step up is valid.
    while (!host->isWindow() && !host->parentWidget()->testAttribute(Qt::WA_NativeWindow))
        host = host->parentWidget();
    return host;
}

} // namespace

void UpdateDialog::show(platform::NavigatorKey& navigator, std::function<void()> onIgnore, OnUpdate onUpdate,
                        const AppVersionInfo& info, OnInstall onInstall)
{
    QWidget* context = navigator.context();
    // A second offer while this route is on top is dropped together with its callbacks.
    if (!context || navigator.topModalRouteName() == routeName)
        return;
    auto* dialog = new UpdateDialog(info, std::move(onIgnore), std::move(onUpdate), std::move(onInstall),
                                    overlayParent(context));
    navigator.openModal(dialog, routeName);
}

// A download address that is not empty selects the installer path, otherwise the action leads to
// the store. The ignore callback is dropped for a forced update. Some labels and the action button
// start as null and are made in the body, so refresh() must wait until the end.
UpdateDialog::UpdateDialog(const AppVersionInfo& info, std::function<void()> onIgnore, OnUpdate onUpdate,
                           OnInstall onInstall, QWidget* parent)
    : QDialog(parent)
    , m_forced(info.forceUpdate)
    , m_desktopInstall(info.downloadUrl && !info.downloadUrl->isEmpty())
    , m_onIgnore(m_forced ? nullptr : std::move(onIgnore))
    , m_onUpdate(std::move(onUpdate))
    , m_onInstall(std::move(onInstall))
    , m_card(new DialogCard(this))
    , m_progressBlock(new QWidget(m_card))
    , m_bar(new QProgressBar(m_progressBlock))
    , m_progressText(nullptr)
    , m_ready(nullptr)
    , m_message(nullptr)
    , m_messageTimer(new QTimer(this))
    , m_action(nullptr)
{
    setObjectName(routeName);
    setWindowTitle(m_forced ? u"需要更新"_s : u"发现新版本"_s);
    if (parent) {
        // Drawn inside the window, over a scrim that takes every click. The
        // application's dialog background would fill the scrim and hide the
        // page it dims; the card draws its own.
        setWindowFlags(Qt::Widget);
        setStyleSheet(u"QDialog { background: transparent; border: none; }"_s);
        parent->installEventFilter(this);
    }
    // The application-wide filter lets eventFilter() see keys on their way to widgets outside the
    // dialog.
    qApp->installEventFilter(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addWidget(m_card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    m_card->setObjectName(u"updateCard"_s);
    m_card->setFixedWidth(cardWidth);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 24, 28, 22);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel(m_card);
    const QColor iconColour = m_forced ? QColor::fromRgba(0xFFFB923C) : QColor::fromRgba(0xFF60A5FA);
    icon->setPixmap(
        AppIcons::pixmap(m_forced ? AppIcon::warning : AppIcon::update, 24, iconColour, devicePixelRatioF()));
    icon->setStyleSheet(u"background: transparent;"_s);
    head->addWidget(icon);
    auto* title = text(m_forced ? u"需要更新"_s : u"发现新版本"_s,
                       u"font-size: 18px; font-weight: bold; color: white;"_s, m_card);
    title->setObjectName(u"updateTitle"_s);
    head->addWidget(title, 1);
    column->addLayout(head);
    column->addWidget(text(u"最新版本：v"_s + info.latestVersion, u"font-size: 14px; color: #cbd5e1;"_s, m_card));

    if (info.updateContent && !info.updateContent->isEmpty()) {
        column->addWidget(text(u"更新内容："_s, u"font-size: 13px; font-weight: bold; color: #e2e8f0;"_s, m_card));
        auto* scroll = new QScrollArea(m_card);
        scroll->setObjectName(u"updateNotes"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(
            u"QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"_s);
        // Created without a parent because setWidget() makes the scroll area its owner.
        auto* notes = text(*info.updateContent, u"font-size: 13px; color: #94a3b8;"_s, nullptr);
        notes->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        scroll->setWidget(notes);
        scroll->setMaximumHeight(notesMaxHeight);
        // The card's side margins of 28 each leave 440 - 56 = 384 pixels for the text. Notes
        // needing 60 pixels get at least 64; notes needing 500 get 200 and scroll.
        scroll->setMinimumHeight(std::min(notesMaxHeight, notes->heightForWidth(cardWidth - 56) + 4));
        column->addWidget(scroll);
    }
    if (m_forced)
        column->addWidget(
            text(u"当前版本过低，需要更新后才能继续使用"_s, u"font-size: 13px; color: #fb923c;"_s, m_card));

    auto* progressColumn = new QVBoxLayout(m_progressBlock);
    progressColumn->setContentsMargins(0, 4, 0, 0);
    progressColumn->setSpacing(6);
    m_bar->setObjectName(u"updateProgress"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setStyleSheet(u"QProgressBar { background: rgba(255,255,255,0.10); border: none; border-radius: 3px; }"
                         u" QProgressBar::chunk { background: #3b82f6; border-radius: 3px; }"_s);
    progressColumn->addWidget(m_bar);
    m_progressText = text(QString(), u"font-size: 12px; color: #94a3b8;"_s, m_progressBlock);
    m_progressText->setObjectName(u"updateProgressText"_s);
    progressColumn->addWidget(m_progressText);
    column->addWidget(m_progressBlock);

    m_ready = text(u"新版本已下载完成，是否现在更新？更新时应用会自动关闭，安装完成后自动重新启动。"_s,
                   u"font-size: 13px; color: #4ade80;"_s, m_card);
    m_ready->setObjectName(u"updateReady"_s);
    column->addWidget(m_ready);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // Both buttons exist or neither does, so refresh() tests m_later for the two of them.
    if (!m_forced) {
        m_later = button(u"稍后提醒"_s, u"updateIgnore"_s, false, m_card);
        connect(m_later, &QPushButton::clicked, this, [this] { remindLater(); });
        buttons->addWidget(m_later);
        m_installLater = button(u"稍后安装"_s, u"updateInstallLater"_s, false, m_card);
        // Closes without the ignore callback: putting off the installation does not ignore the
        // version.
        connect(m_installLater, &QPushButton::clicked, this, [this] { QDialog::reject(); });
        buttons->addWidget(m_installLater);
    }
    m_action = button(QString(), u"updateAction"_s, true, m_card);
    // One button serves both steps, and the phase at the time of the click decides which one runs.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_phase == Phase::downloaded)
            installNow();
        else
            startUpdate();
    });
    buttons->addWidget(m_action);
    column->addSpacing(4);
    column->addLayout(buttons);

    m_message = text(QString(), u"font-size: 13px; color: #f87171;"_s, m_card);
    m_message->setObjectName(u"updateMessage"_s);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, this, [this] { showMessage(QString()); });

    // These calls need the finished widgets: place the dialog, hide the empty message line, then
    // set the controls for the idle phase.
    followParent();
    showMessage(QString());
    refresh();
}

UpdateDialog::~UpdateDialog()
{
    qApp->removeEventFilter(this);
}

QString UpdateDialog::message() const
{
    return m_message->text();
}

QString UpdateDialog::progressText() const
{
    return m_progressText->text();
}

// Callers change m_phase and m_progress first and then call this. It can run again at any phase,
// as it does for each progress report.
void UpdateDialog::refresh()
{
    // A button disabled while it has the focus hands it on to the next
    // control; the dialog holds it meanwhile and gives it back below.
    QWidget* focused = window()->focusWidget();
    const bool onButton = !isWindow() && focused
        && (focused == m_action || focused == m_later || focused == m_installLater);
    if (onButton)
        setFocus(Qt::OtherFocusReason);
    // True while there is no finished download; it chooses between the first pair of buttons with
    // its action text and the second.
    const bool before = m_phase == Phase::idle || m_phase == Phase::downloading;
    m_progressBlock->setVisible(m_phase == Phase::downloading);
    if (m_progress > 0) {
        m_bar->setRange(0, 1000);
        // A fraction of 0.374 sets the bar to 374 of 1000 and the text to 37%.
        m_bar->setValue(static_cast<int>(std::lround(m_progress * 1000)));
        m_progressText->setText(u"正在下载新版本 %1%"_s.arg(std::lround(m_progress * 100)));
    } else {
        m_bar->setRange(0, 0); // indeterminate until the size is known
        m_progressText->setText(u"正在下载新版本..."_s);
    }
    m_ready->setVisible(!before);
    if (m_later) {
        m_later->setVisible(before);
        m_later->setEnabled(m_phase != Phase::downloading);
        m_installLater->setVisible(!before);
        m_installLater->setEnabled(m_phase != Phase::installing);
    }
    if (before) {
        m_action->setText(m_desktopInstall ? u"下载并安装"_s : u"前往应用商店更新"_s);
        m_action->setEnabled(m_phase != Phase::downloading);
    } else {
        m_action->setText(m_phase == Phase::installing ? u"正在启动安装程序..."_s : u"立即更新"_s);
        m_action->setEnabled(m_phase != Phase::installing);
    }
    // The button may have been disabled or hidden above. Then the focus is not given back, and
    // keepFocus() picks the action if it is usable or leaves it on the dialog.
    if (onButton && focused->isEnabled() && focused->isVisible())
        focused->setFocus(Qt::OtherFocusReason);
    keepFocus();
}

// The old timer is stopped first, so an earlier timeout cannot clear a newer message. With a
// duration of 0 the text stays until the next call replaces it.
void UpdateDialog::showMessage(const QString& value, int durationMs)
{
    m_message->setText(value);
    m_message->setVisible(!value.isEmpty());
    m_messageTimer->stop();
    if (durationMs > 0 && !value.isEmpty())
        m_messageTimer->start(durationMs);
}

void UpdateDialog::startUpdate()
{
    // A download under way or finished is not started again. The store path leaves the phase idle,
    // so its page can be opened repeatedly.
    if (m_phase != Phase::idle || !m_onUpdate)
        return;
    showMessage(QString());
    // The phase must change before the callback runs, because progress reported in another phase
    // is discarded and the callback may report at once.
    if (m_desktopInstall) {
        m_phase = Phase::downloading;
        m_progress = 0;
        refresh();
    }
    // The download can outlast the dialog; the guarded pointer becomes null on destruction and the
    // late calls then do nothing.
    QPointer<UpdateDialog> self(this);
    m_onUpdate(
        [self](double fraction) {
            // Progress that arrives after the outcome must not change the finished state.
            if (!self || self->m_phase != Phase::downloading)
                return;
            // Clamping keeps the bar and percentage in range: 1.2 shows as 100%.
            self->m_progress = std::clamp(fraction, 0.0, 1.0);
            self->refresh();
        },
        [self](bool ok) {
            if (!self)
                return;
            // The store path has no phases to change, so only a failure is shown.
            if (!self->m_desktopInstall) {
                if (!ok)
                    self->showMessage(u"无法跳转应用商店，请手动前往应用商店更新"_s);
                return;
            }
            // A download that worked is done even without an install action.
            self->m_phase = ok ? Phase::downloaded : Phase::idle;
            if (!ok)
                self->showMessage(u"下载失败，请稍后重试"_s);
            self->refresh();
        });
}

void UpdateDialog::installNow()
{
    // Entering this phase disables the action and the install-later button in refresh(), so a
    // second click cannot start another installation.
    m_phase = Phase::installing;
    showMessage(QString());
    refresh();
    QPointer<UpdateDialog> self(this);
    // Returning to downloaded lets the user try the installation again without a new download. The
    // message clears itself after 4000 ms.
    auto failed = [self] {
        if (!self)
            return;
        self->m_phase = Phase::downloaded;
        self->refresh();
        self->showMessage(u"启动安装程序失败，请稍后重试"_s, installMessageMs);
    };
    // Without an install action the click is reported as a failed start, so the dialog does not
    // stay in the installing phase.
    if (!m_onInstall) {
        failed();
        return;
    }
    // When the installer starts the application ends before an answer.
    m_onInstall([failed](bool ok) {
        if (!ok)
            failed();
    });
}

void UpdateDialog::remindLater()
{
    // Copied to the stack so that it can still be called if closing destroys the dialog and its
    // members.
    const std::function<void()> ignore = m_onIgnore;
    QDialog::reject();
    if (ignore)
        ignore();
}

// Escape and clicks on the scrim come here and close without the ignore callback. The later
// buttons call the base version directly, which is sound because a forced update has no such
// buttons.
void UpdateDialog::reject()
{
    if (!m_forced)
        QDialog::reject();
}

void UpdateDialog::followParent()
{
    if (QWidget* p = parentWidget(); p && !isWindow()) {
        // In a parent 700 high the scrim starts at 56; in one 80 high it starts at 40, so half the
        // height remains covered.
        setGeometry(p->rect().adjusted(0, std::min(titleBarHeight, p->height() / 2), 0, 0));
        // Keeps the scrim above its sibling widgets.
        raise();
    }
}

bool UpdateDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    // While open, keys meant for the window beneath (its shortcuts too) stop here.
    if (isVisible() && !isWindow()
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* target = qobject_cast<QWidget*>(watched);
        // Stops keys for widgets of the same window outside the dialog. The dialog's own controls
        // and other windows still get theirs, and so do watched objects that are not widgets.
        if (target && target != this && !isAncestorOf(target) && target->window() == window()) {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                reject();
            else if (event->type() == QEvent::KeyPress)
                keepFocus(); // so that the next key reaches the dialog
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool UpdateDialog::focusNextPrevChild(bool next)
{
    if (isWindow())
        return QDialog::focusNextPrevChild(next);
    // Drawn inside the window, Tab keeps to the dialog's own controls: the
    // window's chain goes on to the page beneath, whose keys the dialog stops.
    QList<QWidget*> controls;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // dialog. Keeping its own usable controls preserves their tab order.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
            controls << w;
    }
    // With no usable control, as may happen during a download, the focus stays where it is.
    if (controls.isEmpty())
        return false;
    if (!next)
        std::reverse(controls.begin(), controls.end());
    // The index is -1 when the focus is on none of these controls, which makes the next one index
    // 0. With two controls, index 1 wraps to (1 + 1) % 2 = 0. Going backwards uses the same sum on
    // the reversed list.
    const qsizetype at = controls.indexOf(window()->focusWidget());
    controls.at((at + 1) % controls.size())->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// The focus stays inside while the dialog is drawn inside the window: on the
// control that has it, else on the action when it can be used, else on the
// dialog itself.
void UpdateDialog::keepFocus()
{
    if (isWindow() || !isVisible())
        return;
    // The window's own focus widget is known even while the window is inactive, so an update
    // arriving in the background keeps the right control.
    QWidget* focus = window()->focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && focus->isEnabled())
        return;
    // A disabled action cannot take the focus, so the dialog holds it until refresh() enables the
    // action and calls this again.
    if (m_action->isEnabled())
        m_action->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void UpdateDialog::mousePressEvent(QMouseEvent* event)
{
    // A click on the scrim, outside the card.
    if (!m_card->geometry().contains(event->position().toPoint()))
        reject();
    // An ignored press would travel on to the parent widget; accepting it keeps clicks on the
    // scrim and on empty parts of the card from the page.
    event->accept();
}

void UpdateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Drawn inside the window, it takes the keyboard itself: the window's
    // focus would stay on the page beneath, whose keys the dialog stops.
    if (!isWindow())
        m_action->setFocus(Qt::OtherFocusReason);
}

void UpdateDialog::paintEvent(QPaintEvent*)
{
    // As a window of its own it has no page to dim, so the scrim is left out.
    if (isWindow())
        return;
    QPainter p(this);
    // Black at alpha 140 of 255 covers the page at about 55%, which is why the constructor makes
    // the dialog's own background transparent.
    p.fillRect(rect(), QColor(0, 0, 0, 140));
}

} // namespace bw
