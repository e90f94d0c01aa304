/*
 * Shows the consent text in a scrolling body above a fixed row of buttons, and reports the choice
 * through two callbacks. The tick box drives setAgreed(), which decides whether the agree button
 * works; the toggle drives setExpanded(), which shows or hides the details and has the overlay
 * host place the dialog again. showModal() puts the dialog into the overlay and reduces the
 * outcome to one bool for its caller. The constructor calls both setters at its end, since they
 * need the widgets built before.
 */
#include "app/features/shell/presentation/privacy_policy_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/features/shell/presentation/shell_settings.h"
#include "app/features/shell/presentation/web_view_page.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int dialogWidth = 460;
const QString accentHex = u"#2f71f0"_s;

// The link is the text shown in the consent sentence, the title goes to the page that opens, and
// the path is completed by ShellSettings::documentUrl().
struct Document
{
    QString link;
    QString title;
    QString path;
};
// The position of an entry is also the href of its link, "0" to "2". Reordering the entries
// changes what the sentence shows, and adding one means extending the sentence and the clamp in
// the linkActivated handler.
const Document documents[] = {
    {u"《用户协议》"_s, u"用户协议"_s, u"/agreement.html"_s},
    {u"《隐私政策》"_s, u"隐私政策"_s, u"/privacy.html"_s},
    {u"《儿童隐私保护声明》"_s, u"儿童隐私保护声明"_s, u"/children_privacy.html"_s},
};

QLabel* paragraph(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new platform::PlainLabel(text, parent);
    // Wrapping makes the height of the text depend on its width, which is why sizeHint() has to
    // ask for a height for a given width.
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QWidget* bullet(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(8);
    auto* dot = new QWidget(row);
    dot->setFixedSize(4, 4);
    dot->setStyleSheet(u"background: #9ca3af; border-radius: 2px; border: none;"_s);
    auto* dotColumn = new QVBoxLayout;
    // The top margin lowers the dot to the first line of text, and the stretch below keeps it
    // there when the text wraps to more lines.
    dotColumn->setContentsMargins(0, 7, 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch();
    layout->addLayout(dotColumn);
    layout->addWidget(
        paragraph(text, u"font-size: 12px; color: #4b5563; background: transparent; border: none;"_s, row), 1);
    return row;
}

// An address kept on one line: a word joiner after each character stops the
// line breaker from breaking it after "https://" or at any other slash.
QString unbroken(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // No joiner follows the last character: "a/b" becomes five characters, three of its own
        // and two joiners. The joiners stay in the string, so the result is for display and not
        // for opening as an address.
        if (i + 1 < text.size())
            out += QChar(0x2060);
    }
    return out;
}

QWidget* panel(const QString& objectName, const QString& fill, const QString& border, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the border and fill on the box itself; without the selector
    // the labels inside would take them on too.
    box->setStyleSheet(
        u"#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"_s.arg(objectName, fill, border));
    return box;
}

} // namespace

PrivacyPolicyDialog::PrivacyPolicyDialog(std::function<void()> onAgree, std::function<void()> onDisagree,
                                         QWidget* parent)
    : QWidget(parent)
    , m_onAgree(std::move(onAgree))
    , m_onDisagree(std::move(onDisagree))
{
    setObjectName(u"privacyPolicyDialog"_s);
    // A QWidget subclass does not draw its style sheet background by default; this attribute turns
    // that on.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#privacyPolicyDialog { background: white; border-radius: 16px; }"_s);
    setFixedWidth(dialogWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"privacyScroll"_s);
    // The body takes the width of the viewport, so its text wraps to fit and the horizontal scroll
    // bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, #privacyBody { background: transparent; }"
                          "QScrollBar:vertical { background: transparent; width: 6px; margin: 12px 2px; }"
                          "QScrollBar::handle:vertical { background: #d1d5db; border-radius: 3px; min-height: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    auto* body = new QWidget(scroll);
    // Kept because sizeHint() measures the layout of the body, not that of the scroll area, whose
    // own hint does not grow with all of its content.
    m_body = body;
    body->setObjectName(u"privacyBody"_s);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new QLabel(body);
    icon->setPixmap(AppIcons::pixmap(AppIcon::privacy, 24, QColor::fromRgba(0xFF2F71F0), devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto* title = new platform::PlainLabel(u"隐私政策提示"_s, body);
    title->setStyleSheet(u"font-size: 18px; font-weight: bold; color: #111827;"_s);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addSpacing(8);
    column->addWidget(paragraph(u"欢迎使用\"Orlenna\"。在您开始使用前，请仔细阅读《用户协议》和《隐私政策》。"_s,
                                u"font-size: 14px; color: #374151; line-height: 160%;"_s, body));
    column->addSpacing(12);

    QWidget* summary = panel(u"privacySummary"_s, u"#f7f8fa"_s, u"#e5e7eb"_s, body);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(12, 12, 12, 12);
    summaryColumn->setSpacing(0);
    summaryColumn->addWidget(paragraph(
        u"信息收集摘要："_s, u"font-size: 13px; font-weight: bold; color: #111827; border: none;"_s, summary));
    summaryColumn->addSpacing(6);
    for (const QString& line :
         {u"为提供账号服务，我们将收集您的手机号码（必要信息）"_s,
          u"为提供笔记与复习功能，我们将存储您主动创建的笔记、计划等内容"_s,
          u"我们将收集设备信息、日志信息用于服务安全与运维"_s, u"您可在\"我的-账户注销\"删除账号及全部数据"_s})
        summaryColumn->addWidget(bullet(line, summary));
    column->addWidget(summary);

    m_details = panel(u"privacyDetails"_s, u"#eef4ff"_s, u"#bfd3fb"_s, body);
    auto* detailsColumn = new QVBoxLayout(m_details);
    detailsColumn->setContentsMargins(12, 12, 12, 12);
    detailsColumn->addWidget(paragraph(
        u"我们将严格按照《个人信息保护法》《网络安全法》等法律法规要求处理您的个人信息。我们不会向第三方出售您的个人信"
        u"息，"
        "不会进行自动化决策或用户画像。您享有查询、复制、更正、删除、注销账号、撤回同意等权利。如需投诉举报，可联系客服"_s
            + ShellSettings::servicePhone() + u"或访问"_s + unbroken(ShellSettings::reportSite()) + u"。"_s,
        u"font-size: 12px; color: #1e3a8a; border: none;"_s, m_details));
    // The gap above the details goes with them.
    auto* detailsWrap = new QWidget(body);
    auto* wrapLayout = new QVBoxLayout(detailsWrap);
    wrapLayout->setContentsMargins(0, 12, 0, 0);
    wrapLayout->addWidget(m_details);
    column->addWidget(detailsWrap);
    m_detailsWrap = detailsWrap;
    detailsWrap->hide();
    column->addSpacing(12);

    m_toggle = new QPushButton(body);
    m_toggle->setObjectName(u"privacyToggle"_s);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(
        u"QPushButton { background: transparent; border: none; color: %1; font-size: 13px; padding: 4px 8px; }"_s.arg(
            accentHex));
    // Mirrors the button so that the chevron stands after the text instead of before it.
    m_toggle->setLayoutDirection(Qt::RightToLeft);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_toggle, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* agreeRow = new QHBoxLayout;
    agreeRow->setSpacing(8);
    m_box = new QCheckBox(body);
    m_box->setObjectName(u"privacyAgreeBox"_s);
    m_box->setCursor(Qt::PointingHandCursor);
    m_box->setStyleSheet(
        u"QCheckBox::indicator { width: 18px; height: 18px; border: 1px solid #9ca3af; border-radius: 4px; background: "
        u"white; }"
        "QCheckBox::indicator:checked { background: %1; border-color: %1; image: none; }"_s.arg(accentHex));
    // A partial tick counts as none.
    connect(m_box, &QCheckBox::stateChanged, this, [this](int state) { setAgreed(state == Qt::Checked); });
    agreeRow->addWidget(m_box, 0, Qt::AlignTop);
    QString sentence = u"<span style='color:#6b7280'>我已阅读并同意 </span>"_s;
    const QString link = u"<a href='%1' style='color:%2; font-weight:bold; text-decoration:none'>%3</a>"_s;
    const QString plain = u"<span style='color:#6b7280'>%1</span>"_s;
    // The first argument becomes the href, which the linkActivated handler turns back into an
    // index into documents.
    sentence += link.arg(u"0"_s, accentHex, documents[0].link) + plain.arg(u" 和 "_s)
        + link.arg(u"1"_s, accentHex, documents[1].link) + plain.arg(u"、"_s)
        + link.arg(u"2"_s, accentHex, documents[2].link);
    auto* links = new QLabel(body); // our own fixed markup, no user text
    links->setObjectName(u"privacyLinks"_s);
    links->setTextFormat(Qt::RichText);
    links->setWordWrap(true);
    links->setText(sentence);
    links->setStyleSheet(u"font-size: 12px;"_s);
    links->setCursor(Qt::PointingHandCursor);
    connect(links, &QLabel::linkActivated, this, [this](const QString& href) {
        // The clamp keeps the index inside the array. An href that is not a number becomes 0 and
        // opens the first document; a "7" would become 2.
        const Document& d = documents[std::clamp(href.toInt(), 0, 2)];
        openInApp(d.title, ShellSettings::documentUrl(d.path));
    });
    agreeRow->addWidget(links, 1);
    column->addLayout(agreeRow);
    column->addSpacing(8);
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 16);
    buttons->addStretch();
    auto* disagree = new QPushButton(u"不同意，退出"_s, this);
    disagree->setObjectName(u"privacyDisagree"_s);
    disagree->setCursor(Qt::PointingHandCursor);
    disagree->setStyleSheet(
        u"QPushButton { background: transparent; border: none; color: #6b7280; font-size: 14px; padding: 8px 14px; }"
        "QPushButton:hover { color: #374151; }"_s);
    // The callback is looked up at the click, not copied here, so showModal() can still set it
    // after construction. Calling an empty std::function would throw, hence the test.
    connect(disagree, &QPushButton::clicked, this, [this] {
        if (m_onDisagree)
            m_onDisagree();
    });
    buttons->addWidget(disagree);
    m_agree = new QPushButton(u"同意并继续"_s, this);
    m_agree->setObjectName(u"privacyAgree"_s);
    m_agree->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 8px; font-size: "
                           u"14px; padding: 8px 18px; }"
                           "QPushButton:disabled { background: rgba(47,113,240,0.4); }"_s.arg(accentHex));
    connect(m_agree, &QPushButton::clicked, this, [this] {
        // The flag is tested as well as the button being disabled, so consent does not rest on the
        // state of the widget alone.
        if (m_agreed && m_onAgree)
            m_onAgree();
    });
    buttons->addWidget(m_agree);
    outer->addLayout(buttons);
    m_buttons = buttons;

    setExpanded(false);
    // An unticked box emits no change at the start, so the disabled state of the agree button has
    // to be set here.
    setAgreed(false);
}

QSize PrivacyPolicyDialog::sizeHint() const
{
    // The whole body when the window has room; the overlay host bounds it
    // by the window and the body scrolls.
    // Wrapped lines make the height depend on the width.
    return QSize(dialogWidth, m_body->layout()->totalHeightForWidth(dialogWidth) + m_buttons->sizeHint().height() + 16);
}

void PrivacyPolicyDialog::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // Hides the wrapper and not just the panel, since the 12 px margin above the panel belongs to
    // the wrapper.
    m_detailsWrap->setVisible(expanded);
    m_toggle->setText(expanded ? u"收起"_s : u"查看完整说明"_s);
    m_toggle->setIcon(
        AppIcons::icon(expanded ? AppIcon::chevronUp : AppIcon::chevronDown, QColor::fromRgba(0xFF2F71F0)));
    // The overlay host places the dialog by its size hint, which just changed.
    m_body->layout()->activate();
    // Has to follow the activate() above, which makes the body's layout take in the new visibility
    // before the host asks for the size.
    platform::OverlayHost::relayout(this);
    // Once more after the layout requests the change posted have run.
    QMetaObject::invokeMethod(
        this, [this] { platform::OverlayHost::relayout(this); }, Qt::QueuedConnection);
}

// Works in one direction: the box calls this, but this does not tick the box. A call from
// elsewhere would leave the tick as it was.
void PrivacyPolicyDialog::setAgreed(bool agreed)
{
    m_agreed = agreed;
    m_agree->setEnabled(agreed);
    m_agree->setCursor(agreed ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Reading a document gives no answer to the dialog: neither callback runs and the tick is
// unchanged.
void PrivacyPolicyDialog::openInApp(const QString& title, const QString& url)
{
    WebViewPage::open(this, url, title);
}

// Shows the dialog over the window of the given widget and returns without waiting; the choice
// arrives later through done.
void PrivacyPolicyDialog::showModal(QWidget* from, std::function<void(bool agreed)> done)
{
    // Held through a shared pointer, so copies of the handler below refer to one function instead
    // of each copying it with its captures.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    // Starts with empty callbacks because the real ones need a pointer to the dialog, which exists
    // only after this line.
    auto* dialog = new PrivacyPolicyDialog({}, {});
    // Becomes null when the dialog is destroyed, so a callback that runs after that does nothing.
    QPointer<PrivacyPolicyDialog> guard(dialog);
    dialog->m_onAgree = [guard] {
        if (guard)
            platform::OverlayHost::answer(guard, true);
    };
    dialog->m_onDisagree = [guard] {
        if (guard)
            platform::OverlayHost::answer(guard, false);
    };
    // With Escape and outside clicks turned off, the user has to choose one of the two buttons.
    platform::OverlayHost::of(from).showDialog(
        dialog,
        [shared](std::optional<bool> answer) {
            // A dialog that ends without an answer counts as a refusal: an empty optional is
            // passed on as false. An empty done is allowed and simply skipped.
            if (*shared)
                (*shared)(answer.value_or(false));
        },
        platform::DialogOptions{.dismissOnEscape = false, .dismissOnOutsideClick = false});
}

} // namespace bw
