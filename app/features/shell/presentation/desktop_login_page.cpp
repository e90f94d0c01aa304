/*
 * Builds the phone-and-code sign-in screen and drives its two requests, sending a code and signing
 * in, through the auth provider. Input, button and timer handlers change a few state fields and
 * then call refresh(), which derives the error lines, field rings, button states, spinners and
 * agreement markup from them. The constructor must therefore create the widgets refresh() touches
 * before calling it. Replies come back through callbacks that first check the page still exists. A
 * successful sign-in shows its label for a moment, then the router goes to "/home".
 */
#include "app/features/shell/presentation/desktop_login_page.h"

#include <cmath>
#include <numbers>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/components/desktop_space_background.h"
#include "app/components/glass_border_painter.h"
#include "app/components/spinner.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/shell/presentation/desktop_title_bar.h"
#include "app/features/shell/presentation/shell_settings.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/channels/host_channels.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int cardMaxWidth = 440;
// The moon of the background shows from this page width upwards; resizeEvent() decides it again on
// each resize.
constexpr int moonMinWidth = 720;
// From this page width upwards the card gets its wide inner margins, below it the compact ones.
constexpr int roomyMinWidth = 520;
// Unscaled length in milliseconds; when AnimationScale turns it into 0, the constructor sets up no
// entrance at all.
constexpr int entranceMs = 600;
constexpr int fieldHeight = 48;

const QString badPhone = u"请输入正确的 11 位手机号"_s;
const QString badCode = u"请输入 6 位验证码"_s;
// This text and sendFailed are fallbacks: a non-empty message in the auth result is shown in their
// place.
const QString wrongCode = u"验证码不正确，请重新输入"_s;
const QString sendFailed = u"验证码发送失败"_s;
const QString cannotOpen = u"无法打开网页"_s;

// The style must end in a semicolon, because the background rule is appended straight after it.
// The parent owns the label.
QLabel* text(const QString& s, const QString& style, QWidget* parent)
{
    auto* label = new platform::PlainLabel(s, parent);
    label->setStyleSheet(style + u" background: transparent;"_s);
    return label;
}

// The glass card: a dark-blue translucent fill, a soft blue glow, the outline.
class LoginCard final : public QWidget
{
public:
    explicit LoginCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"loginCard"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 24, 24);
        QLinearGradient fill(0, 0, width(), height());
        // fromRgba() reads the alpha from the top byte, so the fill goes from about 55% opaque
        // (0x8C) at the top left to about 70% (0xB3) at the bottom right. Building the colour
        // directly from the number would make it opaque and hide the background.
        fill.setColorAt(0, QColor::fromRgba(0x8C1E2952));
        fill.setColorAt(1, QColor::fromRgba(0xB30A0F24));
        p.fillPath(card, fill);
        // Painted after the fill so that the outline lies on top of its edge; the radius of 24
        // matches the rounded rectangle above.
        GlassBorderPainter{24, GlassBorderPainter::defaultColors()}.paint(p, size());
    }
};

// The card's soft glow lies behind it, so it is painted by the card's holder.
class CardHolder final : public QWidget
{
public:
    explicit CardHolder(QWidget* parent)
        : QWidget(parent)
    {
    }
    QWidget* card = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The constructor assigns the card after creating the holder, so a paint before that has
        // nothing to draw around.
        if (!card)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(card->geometry());
        // Eight faint layers, the largest first, add up to a soft edge: only the outermost covers
        // the rim, while all eight overlap next to the card. Layer 8 reaches 48 px out at the
        // sides, and the 8 px shift makes that 40 px above and 56 px below. The radius grows with
        // the layer, from 30 to 72, to keep the corners parallel to the card's.
        for (int i = 8; i >= 1; --i) {
            QColor glow = QColor::fromRgba(0x403B82F6);
            glow.setAlpha(7);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawRoundedRect(r.adjusted(-i * 6, -i * 6 + 8, i * 6, i * 6 + 8), 24 + i * 6, 24 + i * 6);
        }
    }
};

// The rounded box around an input: accent ring while focused, red ring while
// its field has an error, faint otherwise.
class FieldBox final : public QWidget
{
public:
    explicit FieldBox(QWidget* parent)
        : QWidget(parent)
    {
        // The 6 extra pixels are 3 above and 3 below the visible box. They leave room for the
        // halo, which a widget could not paint outside its own rectangle.
        setFixedHeight(fieldHeight + 6);
    }
    bool focused = false;
    bool error = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        // An error wins over focus: a focused field with an error shows the red ring.
        const QColor ring = error ? QColor::fromRgba(0xFFF87171) : QColor::fromRgba(0xFF60A5FA);
        if (focused || error) {
            QColor halo = ring;
            halo.setAlpha(60);
            p.setPen(QPen(halo, 3));
            // The 3 px pen centred 1 px outside the box reaches 2.5 px out, just inside the 3 px
            // margin.
            p.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 15, 15);
        }
        p.setPen(QPen(focused || error ? ring : QColor(255, 255, 255, 30), 1));
        p.setBrush(QColor(255, 255, 255, 12));
        // The half-pixel inset puts the 1 px outline on whole pixels instead of smearing it over
        // two.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// Sizes itself by the form and lets the form slide sideways while shaking.
class ShakeHost final : public QWidget
{
public:
    explicit ShakeHost(QWidget* parent)
        : QWidget(parent)
    {
    }
    QWidget* form = nullptr;
    // Horizontal shift of the form in pixels. Changing it moves nothing until place() is called.
    double offset = 0;
    QSize sizeHint() const override { return form ? form->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return form ? form->minimumSizeHint() : QSize(); }
    // The agreement text wraps, so the form's height depends on its width. As the form is not in a
    // layout of this widget, its height has to be passed on by hand here and in the size hints.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        return form && form->layout() ? form->layout()->totalHeightForWidth(w) : 0;
    }
    // Gives the form the host's full size, moved by the offset. It runs on resize and on each
    // shake step, so a resize in mid-shake keeps the current shift.
    void place()
    {
        if (form)
            form->setGeometry(int(std::lround(offset)), 0, width(), height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
};

QLabel* iconLabel(AppIcon icon, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(AppIcons::pixmap(icon, 18, QColor(0x94, 0xa3, 0xb8), parent->devicePixelRatioF()));
    label->setStyleSheet(u"background: transparent;"_s);
    return label;
}

QLineEdit* input(const QString& hint, int maxLength, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setMaxLength(maxLength);
    // The pattern also matches empty text, so the field can be cleared. Typed or pasted text with
    // anything but digits is refused; whether the number is complete is checked elsewhere.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"\\d*"_s), edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    edit->setStyleSheet(
        u"QLineEdit { background: transparent; border: none; color: white; font-size: 15px; padding: 0; }"_s);
    return edit;
}

QLabel* divider(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setFixedSize(1, 20);
    line->setStyleSheet(u"background: rgba(255,255,255,0.12);"_s);
    return line;
}

} // namespace

// Accepts a 1, then a digit from 3 to 9, then nine more digits, 11 in total. 12345678901 has the
// right length but fails on its second digit. Surrounding spaces are ignored.
bool DesktopLoginPage::isValidPhone(const QString& text)
{
    static const QRegularExpression rule(u"^1[3-9]\\d{9}$"_s);
    return rule.match(text.trimmed()).hasMatch();
}

// Maps progress 0 to 1 onto three full sine swings whose height shrinks from 6 px to nothing. At v
// = 1/12 the sine is 1 and the offset 5.5; at v = 1/4 it is -1 and the offset -4.5. At v = 1 the
// factor 1 - v is 0, so the form ends at rest.
double DesktopLoginPage::shakeOffset(double v)
{
    return std::sin(6 * std::numbers::pi * v) * 6 * (1 - v);
}

DesktopLoginPage::DesktopLoginPage(QWidget* parent)
    : QWidget(parent)
    , m_sky(new DesktopSpaceBackground({true, 40, 0.09, 0.16, false}, this))
{
    setObjectName(u"desktopLoginPage"_s);
    // The page itself must be able to hold the focus: showEvent() gives it to the page, and
    // keyPressEvent() then receives Enter while no field is active.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DesktopTitleBar(false, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder fills the viewport, so the card can be centred in it, and it grows past the
    // viewport and scrolls when the window is too low.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and the holder stay transparent because the sky is a sibling lying below
    // them.
    scroll->setStyleSheet(
        u"QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"_s);
    auto* holder = new CardHolder(scroll);
    auto* centre = new QGridLayout(holder);
    centre->setContentsMargins(16, 24, 16, 24);
    m_card = new LoginCard(holder);
    holder->card = m_card;
    m_card->setMaximumWidth(cardMaxWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(m_card, 0, 0, Qt::AlignCenter);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    auto* cardColumn = new QVBoxLayout(m_card);
    cardColumn->setSpacing(0);
    auto* tile = new QLabel(m_card);
    {
        // The pixmap has physical pixels, 96 x 96 at a ratio of 2. Once the ratio is set, painting
        // goes on in logical coordinates from 0 to 48.
        QPixmap pm(QSize(48, 48) * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 48, 48);
        fill.setColorAt(0, QColor::fromRgba(0xFF3B82F6));
        fill.setColorAt(1, QColor::fromRgba(0xFF8B5CF6));
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 48, 48), 14, 14);
        p.fillPath(path, fill);
        AppIcons::paint(p, AppIcon::brain, QRectF(12, 12, 24, 24), Qt::white);
        tile->setPixmap(pm);
    }
    tile->setStyleSheet(u"background: transparent;"_s);
    cardColumn->addWidget(tile, 0, Qt::AlignLeft);
    cardColumn->addSpacing(16);
    cardColumn->addWidget(text(u"欢迎回来"_s, u"font-size: 28px; font-weight: bold; color: white;"_s, m_card));
    cardColumn->addSpacing(8);
    cardColumn->addWidget(text(u"使用手机号验证码登录Orlenna"_s, u"font-size: 14px; color: #94a3b8;"_s, m_card));
    cardColumn->addSpacing(32);

    auto* shakeHost = new ShakeHost(m_card);
    m_formHost = shakeHost;
    // A child of the host but in none of its layouts: a layout would put the form back in place
    // while it is shaking.
    m_form = new QWidget(shakeHost);
    shakeHost->form = m_form;
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    // Phone row: "+86" (display only), a phone icon, the input.
    auto* phoneBox = new FieldBox(m_form);
    m_phoneBox = phoneBox;
    auto* phoneRow = new QHBoxLayout(phoneBox);
    phoneRow->setContentsMargins(17, 3, 17, 3);
    phoneRow->setSpacing(10);
    phoneRow->addWidget(text(u"+86"_s, u"font-size: 15px; color: #e2e8f0;"_s, phoneBox));
    auto* arrow = new QLabel(phoneBox);
    arrow->setPixmap(AppIcons::pixmap(AppIcon::chevronDown, 12, QColor(0x94, 0xa3, 0xb8), devicePixelRatioF()));
    arrow->setStyleSheet(u"background: transparent;"_s);
    phoneRow->addWidget(arrow);
    phoneRow->addWidget(divider(phoneBox));
    phoneRow->addWidget(iconLabel(AppIcon::phone, phoneBox));
    m_phone = input(u"请输入手机号"_s, 11, phoneBox);
    m_phone->setObjectName(u"loginPhone"_s);
    phoneRow->addWidget(m_phone, 1);
    form->addWidget(phoneBox);
    m_phoneErrorLabel = text(QString(), u"font-size: 12px; color: #f87171; padding-left: 4px; padding-top: 6px;"_s,
                             m_form);
    m_phoneErrorLabel->setObjectName(u"loginPhoneError"_s);
    form->addWidget(m_phoneErrorLabel);
    form->addSpacing(13);

    auto* codeBox = new FieldBox(m_form);
    m_codeBox = codeBox;
    auto* codeRow = new QHBoxLayout(codeBox);
    // The left 17 px are the box's 3 px halo margin plus 14 px of padding. The right side has only
    // 9 because the send button brings 8 px of padding of its own.
    codeRow->setContentsMargins(17, 3, 9, 3);
    codeRow->setSpacing(10);
    codeRow->addWidget(iconLabel(AppIcon::shield, codeBox));
    m_code = input(u"请输入 6 位验证码"_s, 6, codeBox);
    m_code->setObjectName(u"loginCode"_s);
    // The digits are spaced out, the hint is not.
    const auto spaceDigits = [code = m_code](const QString& text) {
        QFont font = code->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, text.isEmpty() ? 0 : 3);
        code->setFont(font);
    };
    spaceDigits(QString());
    connect(m_code, &QLineEdit::textChanged, m_code, spaceDigits);
    codeRow->addWidget(m_code, 1);
    codeRow->addWidget(divider(codeBox));
    m_sendButton = new QPushButton(codeBox);
    m_sendButton->setObjectName(u"loginSendCode"_s);
    // Clicking a button leaves the focus where it was, so Enter keeps going to the field or the
    // page and never presses a button by itself.
    m_sendButton->setFocusPolicy(Qt::NoFocus);
    m_sendButton->setStyleSheet(
        u"QPushButton { background: transparent; border: none; color: #93c5fd; font-size: 14px; padding: 0 8px; }"
        "QPushButton:hover { color: #bfdbfe; }"
        "QPushButton:disabled { color: #64748b; }"_s);
    m_sendButton->setMinimumWidth(80);
    // A child of the button outside any layout; refresh() centres it.
    m_sendSpinner = new Spinner(14, QColor::fromRgba(0xFF93C5FD), m_sendButton);
    codeRow->addWidget(m_sendButton);
    form->addWidget(codeBox);
    m_codeErrorLabel = text(QString(), u"font-size: 12px; color: #f87171; padding-left: 4px; padding-top: 6px;"_s,
                            m_form);
    m_codeErrorLabel->setObjectName(u"loginCodeError"_s);
    form->addWidget(m_codeErrorLabel);
    form->addSpacing(13);

    auto* agreeRow = new QHBoxLayout;
    agreeRow->setSpacing(8);
    m_agreeBox = new QPushButton(m_form);
    m_agreeBox->setObjectName(u"loginAgree"_s);
    m_agreeBox->setCheckable(true);
    m_agreeBox->setFixedSize(16, 16);
    m_agreeBox->setFocusPolicy(Qt::NoFocus);
    m_agreeBox->setCursor(Qt::PointingHandCursor);
    agreeRow->addWidget(m_agreeBox, 0, Qt::AlignTop);
    m_agreeText = new QLabel(m_form); // our own fixed markup, no user text
    m_agreeText->setObjectName(u"loginAgreeText"_s);
    m_agreeText->setTextFormat(Qt::RichText);
    m_agreeText->setWordWrap(true);
    agreeRow->addWidget(m_agreeText, 1);
    form->addLayout(agreeRow);
    form->addSpacing(16);

    m_loginButton = new QPushButton(m_form);
    m_loginButton->setObjectName(u"loginButton"_s);
    m_loginButton->setFixedHeight(48);
    m_loginButton->setFocusPolicy(Qt::NoFocus);
    m_loginSpinner = new Spinner(16, Qt::white, m_loginButton);
    form->addWidget(m_loginButton);
    cardColumn->addWidget(shakeHost);

    cardColumn->addSpacing(20);
    auto* note = text(u"未注册手机号验证后将自动创建账号"_s, u"font-size: 12px; color: #94a3b8;"_s, m_card);
    note->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(note);
    cardColumn->addSpacing(8);
    auto* help = new QPushButton(u"收不到验证码？"_s, m_card);
    help->setObjectName(u"loginHelp"_s);
    help->setCursor(Qt::PointingHandCursor);
    help->setFocusPolicy(Qt::NoFocus);
    help->setStyleSheet(u"QPushButton { background: transparent; border: none; color: #94a3b8; font-size: 12px; }"
                        "QPushButton:hover { color: #cbd5e1; }"_s);
    cardColumn->addWidget(help, 0, Qt::AlignHCenter);
    m_helpLine = text(u"请检查手机号是否正确、短信是否被拦截，或稍后重新获取。"_s,
                      u"font-size: 12px; color: #94a3b8; padding-top: 6px;"_s, m_card);
    m_helpLine->setObjectName(u"loginHelpLine"_s);
    m_helpLine->setAlignment(Qt::AlignCenter);
    m_helpLine->setWordWrap(true);
    m_helpLine->hide();
    cardColumn->addWidget(m_helpLine);

    connect(m_phone, &QLineEdit::textChanged, this, [this] { onPhoneChanged(); });
    connect(m_code, &QLineEdit::textChanged, this, [this] { onCodeChanged(); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { sendCode(); });
    connect(m_loginButton, &QPushButton::clicked, this, [this] { login(); });
    connect(m_agreeBox, &QPushButton::toggled, this, [this](bool on) { setAgreed(on); });
    // The label does not open links itself but hands over the href, such as "/privacy.html".
    connect(m_agreeText, &QLabel::linkActivated, this, [this](const QString& path) { openUrl(path); });
    connect(help, &QPushButton::clicked, this, [this] {
        m_showHelp = !m_showHelp;
        m_helpLine->setVisible(m_showHelp);
    });
    m_phone->installEventFilter(this);
    m_code->installEventFilter(this);

    // The value is plain progress from 0 to 1; the duration is set in shake(), so a changed
    // animation scale applies from the next shake.
    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    connect(&m_shake, &QVariantAnimation::valueChanged, this, [this, shakeHost](const QVariant& v) {
        shakeHost->offset = shakeOffset(v.toDouble());
        shakeHost->place();
    });
    connect(&m_shake, &QVariantAnimation::finished, this, [shakeHost] {
        shakeHost->offset = 0;
        shakeHost->place();
    });

    // With animations scaled to nothing the card gets no effect and is opaque from the first
    // paint.
    if (platform::AnimationScale::scaled(entranceMs) > 0) {
        auto* fade = new QGraphicsOpacityEffect(m_card);
        m_card->setGraphicsEffect(fade);
        m_entrance.setStartValue(0.0);
        m_entrance.setEndValue(1.0);
        m_entrance.setEasingCurve(QEasingCurve::OutCubic);
        m_entrance.setDuration(platform::AnimationScale::scaled(entranceMs));
        // While the card fades in, the top margin shrinks from 48 to 24: halfway it is 36. As the
        // card is centred in what the margins leave, it rises by half of that, 12 px, when the
        // page has room to spare.
        connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this, fade, centre](const QVariant& v) {
            const double t = v.toDouble();
            fade->setOpacity(t);
            centre->setContentsMargins(16, 24 + int(std::lround(24 * (1 - t))), 16, 24);
        });
        // Removing the effect also deletes it, and the handler above still holds its pointer. The
        // entrance may therefore run only once; a second start needs a new effect and a new
        // connection.
        connect(&m_entrance, &QVariantAnimation::finished, this, [this] { m_card->setGraphicsEffect(nullptr); });
        m_entrance.start();
    }
    // Has to come last, as it writes to nearly every widget created above.
    refresh();
}

void DesktopLoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The focus goes to the page and not to the phone field, so the page opens without a focus
    // ring and with both hints readable.
    setFocus(Qt::OtherFocusReason);
}

void DesktopLoginPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The sky is in no layout, so it is sized here and kept below the title bar and the card.
    m_sky->setGeometry(rect());
    m_sky->lower();
    SpaceBackgroundOptions sky = m_sky->options();
    sky.showMoon = width() >= moonMinWidth;
    m_sky->setOptions(sky);
    const bool roomy = width() >= roomyMinWidth;
    m_card->layout()->setContentsMargins(roomy ? 40 : 28, roomy ? 40 : 32, roomy ? 40 : 28, roomy ? 40 : 32);
    m_card->setProperty("isCompact", !roomy);
    // The 32 px are the holder's left and right margins. A 360 px page gives a 328 px card; from
    // 472 px on it stays at 440. The inner max keeps a very narrow page from asking for a negative
    // width.
    m_card->setFixedWidth(std::min(cardMaxWidth, std::max(0, width() - 32)));
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection); // after the layout has placed the buttons
}

void DesktopLoginPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFF050816));
}

// Runs for the button and for Enter. The button is enabled only when the input is complete, so the
// refusals below mostly answer Enter. They are checked in the order agreement, phone, code, and
// only the first one that fails is reported.
void DesktopLoginPage::login()
{
    const qint64 now = platform::ProviderScope::of(this).read(platform::deviceClockProvider).nowMs();
    // Drops a press that follows the last accepted one within guardMs. A dropped press does not
    // renew the time stamp, so repeated pressing cannot extend the wait; a press refused further
    // down has already set it.
    if (m_lastLoginPress && now - *m_lastLoginPress < guardMs)
        return;
    m_lastLoginPress = now;
    // After a success the button is still enabled until the page is left, so this test is what
    // prevents a second request.
    if (m_isLoggingIn || m_loginSucceeded)
        return;
    if (!m_agreed) {
        // A missing agreement has no error line; the text and the box turn red until the box is
        // ticked.
        m_agreementHighlighted = true;
        refresh();
        shake();
        return;
    }
    const QString phone = m_phone->text().trimmed();
    const QString code = m_code->text().trimmed();
    if (!isValidPhone(phone)) {
        refusePhone();
        return;
    }
    // The field takes digits only and at most six, so the length is all there is left to check.
    if (code.size() != 6) {
        m_codeError = badCode;
        refresh();
        shake();
        m_code->setFocus();
        return;
    }
    // The flag is set and shown before the call, so a reply that arrives at once finds the state
    // complete and is not overwritten.
    m_isLoggingIn = true;
    m_phoneError.reset();
    m_codeError.reset();
    refresh();
    // The reply may come after the page is destroyed. The callback holds this guarded pointer,
    // which is then null, instead of a bare this.
    QPointer<DesktopLoginPage> self(this);
    platform::ProviderScope::of(this).read(authProvider).loginByCode(phone, code, [self](const SignInResult& result) {
        if (!self)
            return;
        self->m_isLoggingIn = false;
        if (result.success) {
            self->m_loginSucceeded = true;
            self->refresh();
            // The page stays for leaveAfterSuccessMs with the success label. The router is looked
            // up only when the delay ends and may be missing by then.
            platform::ProviderScope::of(self)
                .read(platform::deviceClockProvider)
                .after(self, leaveAfterSuccessMs, [self] {
                    if (platform::Router* router = platform::RouterView::routerOf(self))
                        router->go(u"/home"_s);
                });
            return;
        }
        // A failure of any kind appears under the code field; a missing or empty message becomes
        // the fallback text. The next edit of the code clears it.
        self->m_codeError = result.message && !result.message->isEmpty() ? *result.message : wrongCode;
        self->refresh();
        self->shake();
    });
}

// Asks for a code for the entered number. Success starts the countdown and moves the focus to the
// code field; a failure shows a toast and starts no countdown, so another try is possible at once.
void DesktopLoginPage::sendCode()
{
    const QString phone = m_phone->text().trimmed();
    if (!isValidPhone(phone)) {
        refusePhone();
        return;
    }
    // A running countdown or an unanswered request blocks another send without a message.
    if (m_countdown > 0 || m_isSending)
        return;
    m_phoneError.reset();
    m_isSending = true;
    refresh();
    QPointer<DesktopLoginPage> self(this);
    platform::ProviderScope::of(this).read(authProvider).sendCode(phone, [self](const SignInResult& result) {
        if (!self)
            return;
        self->m_isSending = false;
        if (result.success) {
            self->startCountdown();
            self->m_code->setFocus();
        } else {
            ToastUtils::showError(self, result.message && !result.message->isEmpty() ? *result.message : sendFailed);
        }
        // Needed on both paths: on failure nothing else would take the spinner away and enable the
        // button again.
        self->refresh();
    });
}

void DesktopLoginPage::refusePhone()
{
    m_phoneError = badPhone;
    refresh();
    shake();
    m_phone->setFocus();
}

void DesktopLoginPage::startCountdown()
{
    m_countdown = countdownSeconds;
    scheduleTick(++m_countdownGeneration); // a running countdown stops
    refresh();
}

// Each call sets one timer of a second, and its callback sets the next while time is left: from 2
// it ticks to 1, goes on, ticks to 0 and ends. If generation 2 starts while a timer of generation
// 1 is pending, that timer finds 1 != 2 and ends without ticking, so two chains never count down
// together.
void DesktopLoginPage::scheduleTick(int generation)
{
    platform::ProviderScope::of(this).read(platform::deviceClockProvider).after(this, 1000, [this, generation] {
        if (generation != m_countdownGeneration)
            return;
        tick();
        if (m_countdown > 0)
            scheduleTick(generation);
    });
}

void DesktopLoginPage::tick()
{
    m_countdown = std::max(0, m_countdown - 1);
    refresh();
}

void DesktopLoginPage::shake()
{
    ++m_shakeCount;
    // Starting an animation that is already running does nothing, so it is stopped first to let a
    // second refusal shake from the beginning.
    m_shake.stop();
    m_shake.setDuration(platform::AnimationScale::scaled(shakeMs));
    m_shake.start();
}

// Opens a document in the browser through the host's launcher channel. A false reply and a channel
// exception end in the same toast.
void DesktopLoginPage::openUrl(const QString& path)
{
    const platform::ChannelClient launcher(u"url_launcher"_s,
                                           platform::ProviderScope::of(this).read(platform::hostChannelsProvider));
    bool opened = false;
    try {
        opened = launcher.call(u"launch"_s, QVariantMap{{u"url"_s, ShellSettings::documentUrl(path)}}).toBool();
    } catch (const platform::ChannelException&) {
        opened = false;
    }
    if (!opened)
        ToastUtils::showError(this, cannotOpen);
}

// Enter in the phone field moves on to the code without checking the number. Anywhere else, also
// when no field has the focus, it tries to sign in.
void DesktopLoginPage::onEnterShortcut()
{
    if (m_phone->hasFocus())
        m_code->setFocus();
    else
        login();
}

void DesktopLoginPage::onPhoneChanged()
{
    // A shown error stays while the number is still incomplete: with 10 digits it remains, and the
    // eleventh clears it if the number is valid. Typing never raises an error, only a refused
    // action does.
    if (m_phoneError && isValidPhone(m_phone->text()))
        m_phoneError.reset();
    refresh();
}

void DesktopLoginPage::onCodeChanged()
{
    // Unlike the phone error this goes at the first edit, as the message was about the code just
    // changed.
    m_codeError.reset();
    refresh();
}

void DesktopLoginPage::setAgreed(bool agreed)
{
    m_agreed = agreed;
    // Ticking the box removes the red highlight; unticking it does not bring it back, only a
    // refused sign-in does.
    if (agreed)
        m_agreementHighlighted = false;
    refresh();
}

bool DesktopLoginPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Queued so that the rings are redrawn once the focus change is over. Returning false lets
        // the field handle the event itself.
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // One handler for Enter everywhere on the page, the fields included,
        // so an Enter in the code field starts one sign-in, not two.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (watched == m_phone || watched == m_code)) {
            onEnterShortcut();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopLoginPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onEnterShortcut();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Brings the widgets in line with the state fields and input texts. It runs on each keystroke and
// tick, so it must stay repeatable and must not change the input texts, whose signals lead back
// here.
void DesktopLoginPage::refresh()
{
    const QString phone = m_phone->text().trimmed();
    const bool phoneOk = isValidPhone(phone);
    const bool codeOk = m_code->text().trimmed().size() == 6;

    m_phoneErrorLabel->setText(m_phoneError.value_or(QString()));
    m_phoneErrorLabel->setVisible(m_phoneError.has_value());
    m_codeErrorLabel->setText(m_codeError.value_or(QString()));
    m_codeErrorLabel->setVisible(m_codeError.has_value());
    // The member is a plain widget pointer; the cast holds because the constructor stores a
    // FieldBox in it, as it does for the code box.
    auto* phoneBox = static_cast<FieldBox*>(m_phoneBox);
    phoneBox->focused = m_phone->hasFocus();
    phoneBox->error = m_phoneError.has_value();
    phoneBox->update();
    auto* codeBox = static_cast<FieldBox*>(m_codeBox);
    codeBox->focused = m_code->hasFocus();
    codeBox->error = m_codeError.has_value();
    codeBox->update();

    const bool canSend = m_countdown == 0 && !m_isSending && !m_isLoggingIn && phoneOk;
    m_sendButton->setEnabled(canSend);
    m_sendButton->setCursor(canSend ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    // Sending comes first and leaves the text empty for the spinner. After that a countdown of 59
    // reads "59s后重发", and 0 gives the normal caption.
    m_sendButton->setText(m_isSending           ? QString()
                              : m_countdown < 1 ? u"获取验证码"_s
                                                : u"%1s后重发"_s.arg(m_countdown));
    m_sendSpinner->setSpinning(m_isSending);
    m_sendSpinner->move((m_sendButton->width() - m_sendSpinner->width()) / 2,
                        (m_sendButton->height() - m_sendSpinner->height()) / 2);

    const bool canLogin = phoneOk && codeOk && m_agreed && !m_isLoggingIn;
    // Brightness is separate from being enabled: during the request the button is disabled but
    // keeps its full colour.
    const bool bright = canLogin || m_isLoggingIn || m_loginSucceeded;
    m_loginButton->setEnabled(canLogin);
    m_loginButton->setCursor(canLogin ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_loginButton->setText(m_isLoggingIn ? u"登录中…"_s : m_loginSucceeded ? u"登录成功"_s : u"登录"_s);
    m_loginButton->setIcon(m_loginSucceeded ? AppIcons::icon(AppIcon::check, Qt::white) : QIcon());
    m_loginSpinner->setSpinning(m_isLoggingIn);
    QFont buttonFont = m_loginButton->font();
    // Must equal the font-size in the style sheet below, since the width measured here places the
    // spinner.
    buttonFont.setPixelSize(15);
    const int textWidth = QFontMetrics(buttonFont).horizontalAdvance(m_loginButton->text());
    // Puts the spinner 8 px left of the centred caption. With a 360 px button, a 48 px caption and
    // a 16 px spinner the text starts at 156 and the spinner at 132.
    m_loginSpinner->move((m_loginButton->width() - textWidth) / 2 - m_loginSpinner->width() - 8,
                         (m_loginButton->height() - m_loginSpinner->height()) / 2);
    const QString alpha = bright ? u"1"_s : u"0.4"_s;
    // One arg() call fills every %1, so text and gradients fade together.
    m_loginButton->setStyleSheet(
        u"QPushButton { color: rgba(255,255,255,%1); font-size: 15px; font-weight: 600; border: none; border-radius: "
        u"12px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(59,130,246,%1), stop:1 rgba(99,102,241,%1)); "
        "}"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(96,165,250,%1), stop:1 rgba(129,140,248,%1)); }"_s
            .arg(alpha));

    const bool red = m_agreementHighlighted;
    const QString plain = red ? u"#f87171"_s : u"#94a3b8"_s;
    const QString link = u"<a href='%1' style='color:#93c5fd; text-decoration:none'>%2</a>"_s;
    m_agreeText->setText(u"<span style='color:%1; font-size:12px'>我已阅读并同意</span>"_s.arg(plain)
                         + link.arg(u"/agreement.html"_s, u"《用户协议》"_s)
                         + u"<span style='color:%1'>和</span>"_s.arg(plain)
                         + link.arg(u"/privacy.html"_s, u"《隐私政策》"_s));
    m_agreeBox->setIcon(m_agreed ? AppIcons::icon(AppIcon::check, Qt::white) : QIcon());
    m_agreeBox->setIconSize(QSize(12, 12));
    m_agreeBox->setStyleSheet(u"QPushButton { border-radius: 4px; border: 1px solid %1; background: %2; }"_s.arg(
        m_agreed  ? u"#3b82f6"_s
            : red ? u"#f87171"_s
                  : u"rgba(255,255,255,0.35)"_s,
        m_agreed ? u"#3b82f6"_s : u"transparent"_s));
    // This emits toggled only when the value differs, so the call to setAgreed() behind it cannot
    // loop back here endlessly.
    m_agreeBox->setChecked(m_agreed);
    // The form sits outside its holder's layout (it slides while shaking):
    // tell the holder when an error line comes or goes.
    m_form->layout()->invalidate();
    m_formHost->updateGeometry();
}

} // namespace bw
