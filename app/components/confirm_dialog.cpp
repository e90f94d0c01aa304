/*
 * Lays out a heading, a wrapping text and a row of buttons on a painted dark panel. The dialog
 * keeps no result and does not close itself: each button hands its answer to OverlayHost along
 * with the dialog. The back button is optional and is added after construction to the row kept in
 * m_buttons.
 */
#include "app/components/confirm_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/dark_panel_painter.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Shared by the cancel and back buttons, so that neither competes with the filled confirm button.
const QString quietButtonStyle =
    u"QPushButton { color: #CBD5E1; background: transparent; border: 1px solid rgba(255,255,255,0.2);"
    " border-radius: 10px; padding: 8px 18px; font-size: 14px; }"
    " QPushButton:hover { background: rgba(255,255,255,0.08); }"_s;

} // namespace

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel,
                             const QString& confirmLabel, bool destructive, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"confirmDialog"_s);
    // Only the width is fixed; the height follows from how many lines the text wraps to.
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    auto* heading = new platform::PlainLabel(title, this);
    heading->setObjectName(u"confirmTitle"_s);
    heading->setFont(appFont(17, QFont::Bold));
    heading->setStyleSheet(u"color: white;"_s);
    auto* body = new platform::PlainLabel(text, this);
    body->setObjectName(u"confirmText"_s);
    body->setWordWrap(true);
    body->setFont(appFont(14, QFont::Normal));
    body->setStyleSheet(u"color: #CBD5E1;"_s);
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addSpacing(6);
    auto* row = new QHBoxLayout;
    // Kept so that addBackButton can reach the row later.
    m_buttons = row;
    // The stretch comes first and takes the spare width, pushing cancel and confirm to the right.
    row->addStretch(1);
    // Labels are ours; '&' would still turn into a mnemonic, so escape it.
    auto* keep = new QPushButton(QString(cancelLabel).replace(u'&', u"&&"_s), this);
    keep->setObjectName(u"confirmCancel"_s);
    keep->setStyleSheet(quietButtonStyle);
    // replace changes the string in place, hence the copy of the const label.
    auto* confirm = new QPushButton(QString(confirmLabel).replace(u'&', u"&&"_s), this);
    confirm->setObjectName(u"confirmAccept"_s);
    const QString fill = destructive ? u"#EF4444"_s : u"#3B82F6"_s;
    confirm->setStyleSheet(
        u"QPushButton { color: white; background: "_s + fill
        + u"; border: none; border-radius: 10px; padding: 8px 18px; font-size: 14px; font-weight: 600; }"_s);
    for (QPushButton* b : {keep, confirm}) {
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    connect(keep, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, false); });
    connect(confirm, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, true); });
    layout->addLayout(row);
}

void ConfirmDialog::addBackButton(const QString& label)
{
    auto* back = new QPushButton(QString(label).replace(u'&', u"&&"_s), this);
    back->setObjectName(u"confirmBack"_s);
    back->setStyleSheet(quietButtonStyle);
    back->setCursor(Qt::PointingHandCursor);
    // An empty answer differs from false: the caller can tell going back from the cancel choice.
    connect(back, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, std::nullopt); });
    // Index 0 lies ahead of the stretch, so this button stands at the left edge. Call once: each
    // call adds another button.
    m_buttons->insertWidget(0, back);
}

void ConfirmDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDarkPanel(p, size(), 18);
}

} // namespace bw
