/*
 * Builds the frame around the note editor: the gradient background, the header, the footer, the
 * notice bar and the screen shown instead when there is an error. These widgets do not read the
 * note themselves: their owner passes in texts and states through refresh, showNotice and setText,
 * and button clicks go back out as signals. Header and footer also need applyWidth with the
 * window's width, which decides what they show, and in the header the side margins too. The
 * background finds both by object name to draw its dividing lines, so those names have to stay as
 * they are.
 */
#include "app/features/notes/presentation/editor/editor_chrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/key_hint.h"
#include "app/features/notes/presentation/editor/editor_cards.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// The base look of the buttons made by editorHeaderButton. The save button adds rules to it, and
// the done button replaces it altogether.
const QString headerButtonStyle =
    u"QPushButton { color: #CBD5E1; background: transparent; border: none; border-radius: 10px;"
    " padding: 7px 12px; font-size: 14px; }"
    " QPushButton:hover { background: rgba(255,255,255,0.08); }"
    " QPushButton:disabled { color: #475569; }"_s;

} // namespace

// Also used by the error screen and the notice bar. The parent owns the button, and the object
// name is what a lookup or style rule can find it by.
QPushButton* editorHeaderButton(const QString& name, const QString& text, AppIcon icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setIcon(AppIcons::icon(icon, QColor(0xFFCBD5E1)));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard focus, so the caret stays in the card being written while
    // the user saves or opens the review plan.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(headerButtonStyle);
    return button;
}

// Fills the whole height with the gradient, then draws a line for the header and one for the
// footer if they exist and are visible. On the error screen, whose constructor creates neither,
// only the gradient appears.
void EditorBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xFF050816));
    g.setColorAt(0.55, QColor(0xFF0B1530));
    g.setColorAt(1, QColor(0xFF10224A));
    p.fillRect(rect(), g);
    // The line positions come from geometry(), which is relative to each widget's parent, so they
    // fit only while header and footer lie directly in this widget. QRect's bottom() is the last
    // row inside: a header 64 px high at the top ends at row 63, and its line goes on row 64.
    p.setPen(QColor(255, 255, 255, 0x14));
    // The thin lines under the header and the toolbar row and above the footer.
    if (auto* header = findChild<QWidget*>(u"editorHeader"_s); header && header->isVisible())
        p.drawLine(0, header->geometry().bottom() + 1, width(), header->geometry().bottom() + 1);
    // This line takes the footer's own first row, unlike the header's, which lies just outside.
    if (auto* footer = findChild<QWidget*>(u"editorFooter"_s); footer && footer->isVisible())
        p.drawLine(0, footer->geometry().top(), width(), footer->geometry().top());
}

// Stretches above and below keep the icon, text and buttons in the middle. The text is set later
// through setText, and both buttons only emit signals, so retrying and closing are left to the
// owner.
EditorErrorScreen::EditorErrorScreen(QWidget* parent)
    : EditorBackground(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* icon = new QLabel(this);
    // Rendered once, at the pixel ratio the widget has during construction.
    icon->setPixmap(AppIcons::pixmap(AppIcon::error, 48, QColor(0xFFF87171), devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    m_label = new platform::PlainLabel(this);
    m_label->setObjectName(u"editorErrorText"_s);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFont(appFont(15));
    m_label->setStyleSheet(u"color: #E2E8F0;"_s);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* retry = editorHeaderButton(u"editorRetry"_s, u"重试"_s, AppIcon::review, this);
    auto* close = editorHeaderButton(u"editorErrorClose"_s, u"关闭"_s, AppIcon::close, this);
    connect(retry, &QPushButton::clicked, this, &EditorErrorScreen::retryClicked);
    connect(close, &QPushButton::clicked, this, &EditorErrorScreen::closeClicked);
    buttons->addWidget(retry);
    buttons->addWidget(close);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

void EditorErrorScreen::setText(const QString& text)
{
    m_label->setText(text);
}

// Places, from left to right, back, the titles, the review plan, the save status, save and done.
// The side margins are left to applyWidth, so until its first call the layout keeps its default
// ones.
EditorHeader::EditorHeader(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"editorHeader"_s);
    setFixedHeight(64);
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(10);
    auto* back = editorHeaderButton(u"editorBack"_s, u"返回"_s, AppIcon::back, this);
    connect(back, &QPushButton::clicked, this, &EditorHeader::backClicked);
    m_layout->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_crumbLabel = new platform::PlainLabel(this);
    m_crumbLabel->setObjectName(u"editorCrumbs"_s);
    m_crumbLabel->setFont(appFont(12));
    m_crumbLabel->setStyleSheet(u"color: #64748B;"_s);
    // Ignored makes the layout disregard the text's width, so a long folder path or title cannot
    // force the window wider. Together with the stretch of 1 below, the labels take whatever room
    // the buttons leave.
    m_crumbLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleLabel = new platform::PlainLabel(this);
    m_titleLabel->setObjectName(u"editorTitle"_s);
    m_titleLabel->setFont(appFont(17, 700));
    m_titleLabel->setStyleSheet(u"color: #F1F5F9;"_s);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addStretch(1);
    titles->addWidget(m_crumbLabel);
    titles->addWidget(m_titleLabel);
    titles->addStretch(1);
    m_layout->addLayout(titles, 1);
    m_planButton = editorHeaderButton(u"editorPlan"_s, u"复习方式"_s, AppIcon::review, this);
    connect(m_planButton, &QPushButton::clicked, this, &EditorHeader::planClicked);
    m_layout->addWidget(m_planButton);
    m_status = new SaveStatusIndicator(this);
    m_status->setObjectName(u"headerSaveStatus"_s);
    m_layout->addWidget(m_status);
    m_saveButton = editorHeaderButton(u"editorSave"_s, u"保存"_s, AppIcon::document, this);
    // Kept as a member because refresh takes the icon off the button during a save and needs it to
    // put it back.
    m_saveIcon = AppIcons::icon(AppIcon::document, QColor(0xFFBFDBFE));
    // Appended after the shared rules: for equal selectors the later rule wins, so the colours
    // change while padding, radius and font size still come from the base.
    m_saveButton->setStyleSheet(headerButtonStyle
                                + u" QPushButton { background: rgba(96,165,250,0.14); color: #BFDBFE; }"
                                  " QPushButton:hover { background: rgba(96,165,250,0.24); }"
                                  " QPushButton:disabled { background: rgba(255,255,255,0.04); color: #475569; }"_s);
    connect(m_saveButton, &QPushButton::clicked, this, &EditorHeader::saveClicked);
    m_layout->addWidget(m_saveButton);
    m_doneButton = editorHeaderButton(u"editorDone"_s, u"完成"_s, AppIcon::check, this);
    m_doneButton->setIcon(AppIcons::icon(AppIcon::check, Qt::white));
    // Replaces the shared style sheet instead of adding to it, so border, radius, padding and font
    // size all have to be given again.
    m_doneButton->setStyleSheet(
        u"QPushButton { color: white; border: none; border-radius: 10px; padding: 7px 16px; font-size: 14px;"
        " font-weight: 600; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3B82F6, stop:1 #6366F1); }"
        " QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #60A5FA, stop:1 #818CF8); }"
        " QPushButton:disabled { color: #CBD5E1; background: rgba(99,102,241,0.35); }"_s);
    connect(m_doneButton, &QPushButton::clicked, this, &EditorHeader::doneClicked);
    m_layout->addWidget(m_doneButton);
}

// Brings the whole header up to date in one call. During a save the plan, save and done buttons
// are disabled, while back stays usable. The status and the saving flag are separate arguments, so
// the caller has to keep them in agreement.
void EditorHeader::refresh(const QString& crumbs, const QString& title, const QString& planLabel,
                           EditorSaveStatus status, bool saving)
{
    m_crumbLabel->setText(crumbs);
    m_titleLabel->setText(title);
    m_planButton->setText(planLabel);
    m_planButton->setEnabled(!saving);
    m_status->setStatus(status);
    m_saveButton->setEnabled(!saving);
    m_saveButton->setIcon(saving ? QIcon() : m_saveIcon);
    m_doneButton->setEnabled(!saving);
    // The cursor was set on the widget and does not follow its enabled state, so it is renewed
    // here each time; a disabled button would otherwise still show the pointing hand.
    for (QPushButton* button : {m_planButton, m_saveButton, m_doneButton})
        button->setCursor(button->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Drops the less important parts as the window narrows. At 1024 px everything shows with 32 px
// margins; at 1000 the margins are 20 and the folder path is gone; at 880 the save status is
// hidden too.
void EditorHeader::applyWidth(int windowWidth)
{
    const int padding = windowWidth >= 1024 ? 32 : 20;
    m_layout->setContentsMargins(padding, 0, padding, 0);
    m_crumbLabel->setVisible(windowWidth >= 1024);
    m_status->setVisible(windowWidth >= 900);
}

ElsewhereBar::ElsewhereBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"editorElsewhereBar"_s);
    // A QWidget subclass does not paint the background from its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#editorElsewhereBar { background: rgba(245,158,11,0.14); }"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 4, 32, 4);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcons::pixmap(AppIcon::alert, 16, QColor(0xFFFBBF24), devicePixelRatioF()));
    row->addWidget(icon);
    m_text = new platform::PlainLabel(this);
    m_text->setObjectName(u"editorElsewhereText"_s);
    m_text->setFont(appFont(13));
    m_text->setStyleSheet(u"color: #FDE68A;"_s);
    row->addWidget(m_text, 1);
    // Both answers sit in one container, so showNotice can show or hide them together and the text
    // gets the free room.
    m_choice = new QWidget(this);
    auto* choice = new QHBoxLayout(m_choice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(6);
    auto* take = editorHeaderButton(u"editorTakeOther"_s, u"使用其他设备的版本"_s, AppIcon::review, m_choice);
    auto* keep = editorHeaderButton(u"editorKeepMine"_s, u"保留我的修改"_s, AppIcon::check, m_choice);
    connect(take, &QPushButton::clicked, this, &ElsewhereBar::takeOtherClicked);
    connect(keep, &QPushButton::clicked, this, &ElsewhereBar::keepMineClicked);
    choice->addWidget(take);
    choice->addWidget(keep);
    row->addWidget(m_choice);
    // Hidden from the start, so the bar takes no space in a layout until showNotice is given a
    // notice.
    hide();
}

// No notice hides the bar and clears its text. A notice that is present but empty still shows the
// bar, because only its presence is tested. The two buttons appear only when offersChoice is set,
// so a notice can also merely inform.
void ElsewhereBar::showNotice(const std::optional<QString>& notice, bool offersChoice)
{
    m_text->setText(notice.value_or(QString()));
    m_choice->setVisible(offersChoice);
    setVisible(notice.has_value());
}

EditorFooter::EditorFooter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"editorFooter"_s);
    setFixedHeight(36);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(16);
    // A second indicator, independent of the header's: each has to be given the status through its
    // own refresh. This one stays when the header's is hidden in a narrow window.
    m_status = new SaveStatusIndicator(this);
    m_status->setObjectName(u"footerSaveStatus"_s);
    layout->addWidget(m_status);
    m_counts = new platform::PlainLabel(this);
    m_counts->setObjectName(u"editorCounts"_s);
    m_counts->setFont(appFont(12));
    m_counts->setStyleSheet(u"color: #94A3B8;"_s);
    layout->addWidget(m_counts);
    layout->addStretch(1);
    m_keyHints = new QWidget(this);
    m_keyHints->setObjectName(u"editorKeyHints"_s);
    auto* hints = new QHBoxLayout(m_keyHints);
    hints->setContentsMargins(0, 0, 0, 0);
    hints->setSpacing(14);
    hints->addWidget(new KeyHint(u"Ctrl S"_s, u"保存"_s, m_keyHints));
    hints->addWidget(new KeyHint(u"Ctrl B"_s, u"加粗"_s, m_keyHints));
    hints->addWidget(new KeyHint(u"Esc"_s, u"返回"_s, m_keyHints));
    layout->addWidget(m_keyHints);
}

void EditorFooter::refresh(EditorSaveStatus status, const QString& counts)
{
    m_status->setStatus(status);
    m_counts->setText(counts);
}

// Uses the same 1024 px limit as the header's wide layout, so the key hints and the folder path
// come and go together.
void EditorFooter::applyWidth(int windowWidth)
{
    m_keyHints->setVisible(windowWidth >= 1024);
}

} // namespace bw
