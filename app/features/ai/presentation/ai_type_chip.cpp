/*
 * A pill-shaped control that holds one count from 0 to maxCount, changed with two step buttons or
 * by typing. Each change is clamped and then goes through apply, which stores it, enables or
 * disables the buttons and emits countChanged. Typing updates the count but leaves the text alone;
 * setCount and the loss of focus bring the text back in step with it.
 */
#include "app/features/ai/presentation/ai_type_chip.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int chipHeight = 34;

int clampCount(int value)
{
    return std::clamp(value, 0, AiTypeChip::maxCount);
}

QToolButton* stepButton(AppIcon icon, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(AppIcons::icon(icon, QColor(0xE5, 0xE7, 0xEB)));
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(22, 22);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QToolButton { background: rgba(255,255,255,0.08); border: none; border-radius: 11px; }"
                          "QToolButton:hover { background: rgba(255,255,255,0.18); }"
                          "QToolButton:disabled { background: rgba(255,255,255,0.03); }"_s);
    return button;
}

// Room for the widest two digits besides the line edit's own margins and
// caret: a narrower field scrolls "10" to its last digit.
int fieldWidth(QFont font)
{
    // Must match the size and weight in the field's style sheet, which is set only after this
    // width has been computed.
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    // A widest digit of 9 pixels gives 2 * 9 + 12 = 30; one of 7 gives 26, which is raised to 28.
    return std::max(28, 2 * digit + 12);
}

} // namespace

AiTypeChip::AiTypeChip(const QString& type, AppIcon typeIcon, const QString& label, QColor colour, int count,
                       QWidget* parent)
    : QWidget(parent)
    , m_type(type)
    , m_colour(colour)
    , m_count(clampCount(count))
{
    setObjectName(u"typeChip_"_s + type);
    setFixedHeight(chipHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcons::pixmap(typeIcon, 14, colour, devicePixelRatioF()));
    row->addWidget(icon);
    auto* name = new platform::PlainLabel(label, this);
    name->setStyleSheet(u"color: %1; font-size: 13px; font-weight: 600; background: transparent;"_s.arg(colour.name()));
    row->addWidget(name);
    row->addSpacing(2);
    m_minus = stepButton(AppIcon::minus, u"chipMinus"_s, this);
    row->addWidget(m_minus);
    m_field = new QLineEdit(QString::number(m_count), this);
    m_field->setObjectName(u"chipField"_s);
    // Accepts the empty text too, so the field can be cleared before typing. QLineEdit emits
    // returnPressed only for acceptable input, so Return works on an empty field as well.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(u"\\d{0,2}"_s), m_field));
    m_field->setMaxLength(2);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFixedSize(fieldWidth(m_field->font()), 24);
    // No padding: the application's look pads every line edit, which in a
    // field this narrow scrolls the first digit out of view.
    m_field->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; color: white;"
                           u" font-size: 14px; font-weight: 600; }"_s);
    m_field->installEventFilter(this);
    row->addWidget(m_field);
    m_plus = stepButton(AppIcon::plus, u"chipPlus"_s, this);
    row->addWidget(m_plus);

    connect(m_minus, &QToolButton::clicked, this, [this] { setCount(m_count - 1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { setCount(m_count + 1); });
    // textEdited fires for the user's typing but not for setText, so the text written by setCount
    // does not come back here.
    connect(m_field, &QLineEdit::textEdited, this, &AiTypeChip::fieldEdited);
    // Return only drops the focus; the event filter then sees FocusOut and fieldLeft settles the
    // text.
    connect(m_field, &QLineEdit::returnPressed, m_field, [this] { m_field->clearFocus(); });
    // The count is unchanged, so no signal goes out; the call sets the buttons' enabled state for
    // the starting count.
    apply(m_count);
}

void AiTypeChip::setCount(int count)
{
    apply(clampCount(count));
    // An empty text also converts to 0, so without the second test a cleared field would stay
    // blank at a count of 0.
    if (m_field->text().toInt() != m_count || m_field->text().isEmpty()) {
        m_field->setText(QString::number(m_count));
        m_field->setCursorPosition(static_cast<int>(m_field->text().size()));
    }
}

// Expects a value already clamped. The count is stored before the signal, so a listener reads the
// new one, and an equal value emits nothing.
void AiTypeChip::apply(int count)
{
    const bool changed = count != m_count;
    m_count = count;
    m_minus->setEnabled(m_count >= 1);
    m_plus->setEnabled(m_count <= maxCount - 1);
    update();
    if (changed)
        emit countChanged(m_count);
}

// An empty field is no number and keeps the last count: deleting a 7 leaves m_count at 7.
void AiTypeChip::fieldEdited(const QString& text)
{
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    if (isNumber)
        apply(clampCount(value));
}

// Puts the count back into a field left empty and tidies the rest, so "05" becomes "5".
void AiTypeChip::fieldLeft()
{
    bool isNumber = false;
    const int value = m_field->text().trimmed().toInt(&isNumber);
    apply(clampCount(isNumber ? value : m_count));
    m_field->setText(QString::number(m_count));
}

bool AiTypeChip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut)
        fieldLeft();
    // The base class returns false here, so the field still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void AiTypeChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so on the widget's very edge half the border would be cut
    // off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_colour;
    fill.setAlphaF(m_count >= 1 ? 0.14 : 0.05);
    QColor border = m_colour;
    border.setAlphaF(m_count >= 1 ? 0.75 : 0.22);
    painter.setPen(QPen(border, m_count >= 1 ? 1.5 : 1.0));
    painter.setBrush(fill);
    // Half the height as radius makes the ends semicircles: 34 less the inset is 33, so 16.5.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

} // namespace bw
