/*
 * Draws the formatting bar of an editor and turns its buttons into commands on the bound editor
 * state. A fixed table creates the buttons, and a click goes through trigger, which picks an
 * inline style, a block kind, a divider or the image callback. Signals of the state lead back to
 * rebuild, which asks isActive for each button and lets changed ones fade to their new look. A
 * hidden bar skips those signals and catches up when it is shown. The bar works without a state
 * too: its buttons are then inactive, and only the image button can do something.
 */
#include "app/components/editor/editor_toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include "app/components/colour_mix.h"
#include "app/components/glass_border_painter.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/tool_tip.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int tooltipDelayMs = 400;
const QColor faceColour(0xCB, 0xD5, 0xE1);
const QColor hoverFaceColour(0xF8, 0xFA, 0xFC);
const QColor activeFaceColour(0x93, 0xC5, 0xFD);

// One entry of the button row; ruleBefore puts a thin vertical line in front of the button to
// start a new group.
struct ButtonSpec
{
    EditorToolbar::Action action;
    QString tooltip;
    bool ruleBefore;
};

// The order of this table is the order on screen. It is built on the first call and shared
// afterwards, so the returned reference stays valid.
const std::vector<ButtonSpec>& buttonSpecs()
{
    using A = EditorToolbar::Action;
    static const std::vector<ButtonSpec> specs = {
        {A::bold, u"加粗  Ctrl B"_s, false},
        {A::italic, u"斜体  Ctrl I"_s, false},
        {A::underline, u"下划线  Ctrl U"_s, false},
        {A::strikethrough, u"删除线"_s, false},
        {A::heading1, u"标题 1"_s, true},
        {A::heading2, u"标题 2"_s, false},
        {A::heading3, u"标题 3"_s, false},
        {A::bulletedList, u"无序列表"_s, true},
        {A::numberedList, u"有序列表"_s, false},
        {A::todoList, u"待办列表"_s, false},
        {A::quote, u"引用"_s, false},
        {A::divider, u"分割线"_s, true},
        {A::image, u"插入图片"_s, false},
    };
    return specs;
}

// Empty for actions that are not inline styles. Both trigger and isActive try this mapping first
// and blockKindOf second, so a button lights up for the same thing it applies.
std::optional<InlineAttribute> inlineAttributeOf(EditorToolbar::Action action)
{
    switch (action) {
    case EditorToolbar::Action::bold:
        return InlineAttribute::bold;
    case EditorToolbar::Action::italic:
        return InlineAttribute::italic;
    case EditorToolbar::Action::underline:
        return InlineAttribute::underline;
    case EditorToolbar::Action::strikethrough:
        return InlineAttribute::strikethrough;
    default:
        return std::nullopt;
    }
}

// The block kind a button converts to; level is the heading level (0 for others).
struct BlockKind
{
    BlockType type;
    int level = 0;
};

// Empty for inline styles, the divider and the image, which do not convert a block.
std::optional<BlockKind> blockKindOf(EditorToolbar::Action action)
{
    switch (action) {
    case EditorToolbar::Action::heading1:
        return BlockKind{BlockType::heading, 1};
    case EditorToolbar::Action::heading2:
        return BlockKind{BlockType::heading, 2};
    case EditorToolbar::Action::heading3:
        return BlockKind{BlockType::heading, 3};
    case EditorToolbar::Action::bulletedList:
        return BlockKind{BlockType::bulletedList};
    case EditorToolbar::Action::numberedList:
        return BlockKind{BlockType::numberedList};
    case EditorToolbar::Action::todoList:
        return BlockKind{BlockType::todoList};
    case EditorToolbar::Action::quote:
        return BlockKind{BlockType::quote};
    default:
        return std::nullopt;
    }
}

// Turns the level 0 of kinds without levels into an empty value: heading 2 gives 2, a quote gives
// nothing.
std::optional<int> levelOf(const BlockKind& kind)
{
    return kind.level > 0 ? std::optional<int>(kind.level) : std::nullopt;
}

// A plain widget 1 px wide whose background fill is the line, so it needs no paintEvent; the alpha
// 0x26 (38 of 255) keeps it faint.
QWidget* verticalRule(QWidget* parent)
{
    auto* rule = new QWidget(parent);
    rule->setFixedSize(1, 20);
    rule->setAutoFillBackground(true);
    QPalette colours = rule->palette();
    colours.setColor(QPalette::Window, QColor(255, 255, 255, 0x26));
    rule->setPalette(colours);
    return rule;
}

// Draws each icon with strokes or letters around the centre of box, so it takes any colour, and
// the button can blend that colour while it fades.
void paintIcon(QPainter& painter, EditorToolbar::Action action, const QRectF& box, const QColor& colour)
{
    using A = EditorToolbar::Action;
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    QFont font = painter.font();
    font.setPixelSize(15);
    switch (action) {
    case A::bold:
    case A::italic:
    case A::underline:
    case A::strikethrough:
        font.setBold(action == A::bold);
        font.setItalic(action == A::italic);
        font.setUnderline(action == A::underline);
        font.setStrikeOut(action == A::strikethrough);
        font.setFamilies({u"serif"_s});
        font.setPixelSize(17);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter,
                         action == A::bold            ? u"B"_s
                             : action == A::italic    ? u"I"_s
                             : action == A::underline ? u"U"_s
                                                      : u"S"_s);
        break;
    case A::heading1:
    case A::heading2:
    case A::heading3:
        font.setBold(true);
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter,
                         action == A::heading1       ? u"H1"_s
                             : action == A::heading2 ? u"H2"_s
                                                     : u"H3"_s);
        break;
    case A::bulletedList:
    case A::numberedList:
        // Three rows 5 px apart: in a 34 px button the centre is 17, so the lines lie at y 12, 17
        // and 22.
        for (int i = -1; i <= 1; ++i) {
            const qreal y = c.y() + i * 5;
            painter.drawLine(QPointF(c.x() - 2, y), QPointF(c.x() + 8, y));
            if (action == A::bulletedList) {
                // The dot needs a fill and no pen, while the line of the next row needs the stroke
                // pen again, hence save and restore around it.
                painter.save();
                painter.setBrush(colour);
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QPointF(c.x() - 6, y), 1.5, 1.5);
                painter.restore();
            }
        }
        // The digits come after the lines, in boxes 8 px high centred on the same rows; i + 2
        // turns -1, 0 and 1 into the numbers 1, 2 and 3.
        if (action == A::numberedList) {
            font.setPixelSize(7);
            font.setBold(true);
            painter.setFont(font);
            for (int i = -1; i <= 1; ++i)
                painter.drawText(QRectF(c.x() - 10, c.y() + i * 5 - 4, 6, 8), Qt::AlignCenter, QString::number(i + 2));
        }
        break;
    case A::todoList:
        painter.drawRoundedRect(QRectF(c.x() - 7, c.y() - 7, 14, 14), 3, 3);
        painter.drawPolyline(QPolygonF({c + QPointF(-3.5, 0), c + QPointF(-0.5, 3), c + QPointF(4, -3)}));
        break;
    case A::quote:
        painter.drawLine(QPointF(c.x() - 7, c.y() - 6), QPointF(c.x() - 7, c.y() + 6));
        painter.drawLine(QPointF(c.x() - 3, c.y() - 4), QPointF(c.x() + 7, c.y() - 4));
        painter.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 7, c.y()));
        painter.drawLine(QPointF(c.x() - 3, c.y() + 4), QPointF(c.x() + 4, c.y() + 4));
        break;
    case A::divider:
        painter.drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x() + 8, c.y()));
        painter.setPen(QPen(mixColour(colour, Qt::transparent, 0.55), 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() - 5));
        painter.drawLine(QPointF(c.x() - 5, c.y() + 5), QPointF(c.x() + 5, c.y() + 5));
        break;
    case A::image:
        painter.drawRoundedRect(QRectF(c.x() - 8, c.y() - 6.5, 16, 13), 2.5, 2.5);
        painter.drawPolyline(QPolygonF(
            {c + QPointF(-8, 4), c + QPointF(-3, -1), c + QPointF(1, 3), c + QPointF(3.5, 1), c + QPointF(8, 5)}));
        painter.drawEllipse(c + QPointF(3.5, -2.5), 1.5, 1.5);
        break;
    }
}

} // namespace

EditorToolbarButton::EditorToolbarButton(EditorToolbar::Action action, QWidget* parent)
    : QWidget(parent)
    , m_action(action)
{
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // Each tick covers the fraction t of what is still left to the target, so the fade starts from
    // the current level and an interrupted one does not jump. From 0 towards 1, ticks at 0.1, 0.2
    // and 0.3 give 0.1, 0.28 and about 0.5; the last tick, with t at 1, lands on the target. One
    // animation serves both levels, as each has its own target.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const double activeTarget = m_active ? 1 : 0;
        const double hoverTarget = m_hovered ? 1 : 0;
        m_activeLevel += (activeTarget - m_activeLevel) * t;
        m_hoverLevel += (hoverTarget - m_hoverLevel) * t;
        update();
    });
}

// Starts the fade towards the current flags, so callers set m_active or m_hovered first. A running
// fade is stopped, but its levels are kept as the new starting point.
void EditorToolbarButton::animate()
{
    const int duration = platform::AnimationScale::scaled(150);
    m_animation->stop();
    // When the scaled duration is zero there are no ticks to rely on, so the levels are set to
    // their targets directly.
    if (duration <= 0) {
        m_activeLevel = m_active ? 1 : 0;
        m_hoverLevel = m_hovered ? 1 : 0;
        update();
        return;
    }
    m_animation->setDuration(duration);
    m_animation->start();
}

void EditorToolbarButton::setActive(bool active)
{
    // rebuild calls this for each button after each editor signal; without the early return every
    // caret move would restart the fade.
    if (m_active == active)
        return;
    m_active = active;
    animate();
}

void EditorToolbarButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    animate();
}

void EditorToolbarButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void EditorToolbarButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void EditorToolbarButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void EditorToolbarButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that got the press, even when the pointer has left it, so
    // the position is checked: dragging off the button before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the signal, and for a release of any button, so a later release needs a new
    // press to count.
    m_pressed = false;
    if (click)
        emit clicked();
}

void EditorToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // The levels scale the alpha: halfway through a fade the hover fill has 13 instead of 26, and
    // the active fill 28 instead of 56.
    const QColor hoverFill(255, 255, 255, static_cast<int>(0x1A * m_hoverLevel));
    const QColor activeFill(0x60, 0xA5, 0xFA, static_cast<int>(0x38 * m_activeLevel));
    painter.setPen(Qt::NoPen);
    painter.setBrush(hoverFill);
    painter.drawRoundedRect(box, 8, 8);
    // Drawn over the hover fill, so an active button under the pointer shows both.
    if (m_activeLevel > 0) {
        painter.setBrush(activeFill);
        painter.setPen(QPen(QColor(0x60, 0xA5, 0xFA, static_cast<int>(0x80 * m_activeLevel)), 1));
        painter.drawRoundedRect(box, 8, 8);
    }
    // Hover is mixed in first and the active colour on top of it, so the active colour has the
    // last word on the icon.
    const QColor face = mixColour(mixColour(faceColour, hoverFaceColour, m_hoverLevel), activeFaceColour,
                                  m_activeLevel);
    paintIcon(painter, m_action, QRectF(rect()), face);
}

EditorToolbar::EditorToolbar(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Maximum lets the bar shrink below its hint but not grow past it, so in a wide window it
    // stays as wide as its row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row follows the size of the viewport but not below its own minimum; from there on the
    // scroll bar appears.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setStyleSheet(
        u"QScrollArea { background: transparent; }"
        " QScrollBar:horizontal { height: 4px; background: transparent; margin: 0 16px; }"
        " QScrollBar::handle:horizontal { background: rgba(255,255,255,0.22); border-radius: 2px; }"
        " QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        " QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"_s);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    content->setObjectName(u"toolbarRow"_s);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setStyleSheet(u"#toolbarRow { background: transparent; }"_s);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(10, rowPadding, 10, rowPadding);
    m_row->setSpacing(2);
    for (const auto& spec : buttonSpecs()) {
        // The spacing on both sides belongs to the rule, so buttons within a group keep just the
        // normal gap of 2.
        if (spec.ruleBefore) {
            m_row->addSpacing(6);
            m_row->addWidget(verticalRule(content));
            m_row->addSpacing(6);
        }
        auto* button = new EditorToolbarButton(spec.action, content);
        platform::ToolTip::attach(button, spec.tooltip, tooltipDelayMs);
        connect(button, &EditorToolbarButton::clicked, this, [this, action = spec.action] { trigger(action); });
        m_row->addWidget(button);
        // The list keeps each button with its action; button and rebuild go through it. The row's
        // widget owns the buttons.
        m_buttons.emplace_back(spec.action, button);
    }
    // The label's parts with their spacing, hidden as one so no gap stays behind.
    m_labelGroup = new QWidget(content);
    m_labelGroup->setObjectName(u"toolbarLabelGroup"_s);
    auto* group = new QHBoxLayout(m_labelGroup);
    group->setContentsMargins(6, 0, 0, 0);
    group->setSpacing(2);
    m_labelRule = verticalRule(m_labelGroup);
    m_labelCaption = new QLabel(u"当前编辑："_s, m_labelGroup);
    m_label = new QLabel(m_labelGroup);
    // The label comes from outside, so it is shown literally and never read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    for (QLabel* text : {m_labelCaption, m_label}) {
        QFont font = text->font();
        font.setPixelSize(13);
        text->setFont(font);
        QPalette colours = text->palette();
        colours.setColor(QPalette::WindowText, text == m_label ? QColor(0x93, 0xC5, 0xFD) : QColor(0x94, 0xA3, 0xB8));
        text->setPalette(colours);
    }
    group->addWidget(m_labelRule);
    group->addSpacing(6);
    group->addWidget(m_labelCaption);
    group->addWidget(m_label);
    m_row->addWidget(m_labelGroup);
    m_scroll->setWidget(content);
    // Has to follow setWidget, because QScrollArea switches the background fill of its widget on
    // there, which would cover the glass look.
    content->setAutoFillBackground(false);
    setFixedHeight(barHeight);
    // Comes last because it uses the label widgets and the scroll area's content, which must be in
    // place by then.
    updateLabel();
}

// Disconnecting here matters because QObject would cut the connections only in its own destructor,
// when the button list rebuild walks through is already gone.
EditorToolbar::~EditorToolbar()
{
    unbind();
}

// May be called repeatedly and without a state. The focus target and the button highlights stay as
// they are.
void EditorToolbar::unbind()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_state = nullptr;
}

// Moves the bar to another editor state, or to none when state is null. The old connections go
// first, so a former editor can no longer change the buttons. Neither pointer is taken over as
// owner.
void EditorToolbar::bind(EditorState* state, QWidget* focusTarget)
{
    unbind();
    m_state = state;
    m_focusTarget = focusTarget;
    if (state) {
        // One edit may emit several of these signals; the repeated rebuild does little, since
        // setActive ignores unchanged values.
        const auto refresh = [this] {
            if (isVisible())
                rebuild();
        };
        m_connections.push_back(connect(state, &EditorState::selectionChanged, this, refresh));
        m_connections.push_back(connect(state, &EditorState::pendingStyleChanged, this, refresh));
        m_connections.push_back(connect(state, &EditorState::transactionApplied, this, refresh));
        // The state may be destroyed before the bar; this drops the pointer so that trigger and
        // isActive do not use it afterwards.
        m_connections.push_back(connect(state, &QObject::destroyed, this, [this] { unbind(); }));
    }
    // Runs for a null state as well, which turns all buttons off.
    rebuild();
}

void EditorToolbar::setLabel(const QString& label)
{
    m_labelText = label;
    updateLabel();
}

void EditorToolbar::setShowsLabel(bool shows)
{
    m_showsLabel = shows;
    updateLabel();
}

// The group is visible only when labels are switched on and one has been set. An empty string
// counts as set, because only the presence of a value is tested.
void EditorToolbar::updateLabel()
{
    const bool shown = m_showsLabel && m_labelText.has_value();
    m_label->setText(m_labelText.value_or(QString()));
    m_labelGroup->setVisible(shown);
    // The row has to take its new size before the layout is told, as sizeHint is computed from the
    // row.
    m_scroll->widget()->adjustSize();
    updateGeometry();
}

QSize EditorToolbar::sizeHint() const
{
    // The whole row when there is room; narrower windows scroll it.
    return {m_scroll->widget()->sizeHint().width() + 2, barHeight};
}

QSize EditorToolbar::minimumSizeHint() const
{
    return {120, barHeight};
}

// Gives null for an action without a button.
EditorToolbarButton* EditorToolbar::button(Action action) const
{
    for (const auto& [kind, button] : m_buttons) {
        if (kind == action)
            return button;
    }
    return nullptr;
}

// The divider and the image fall through to false, since they insert something and have no lasting
// state to show.
bool EditorToolbar::isActive(Action action) const
{
    if (!m_state)
        return false;
    if (const auto attribute = inlineAttributeOf(action))
        return m_state->isAttributeActive(*attribute);
    if (const auto kind = blockKindOf(action))
        return m_state->isBlockKindActive(kind->type, levelOf(*kind));
    return false;
}

void EditorToolbar::trigger(Action action)
{
    // Handled before the state check, as inserting an image is left entirely to the callback.
    // Without a callback the click does nothing, and in either case the focus and the highlights
    // are not touched here.
    if (action == Action::image) {
        if (m_insertImage)
            m_insertImage();
        return;
    }
    // The commands below act on the selection, so nothing happens when the state cannot provide
    // one.
    if (!m_state || !m_state->ensureSelection())
        return;
    if (const auto attribute = inlineAttributeOf(action))
        m_state->toggleAttribute(*attribute);
    else if (const auto kind = blockKindOf(action))
        m_state->formatNode(kind->type, levelOf(*kind));
    else if (action == Action::divider)
        m_state->insertDivider();
    // The click was meant for the text, so the keyboard goes back to the editor and typing can
    // continue at once.
    if (m_focusTarget)
        m_focusTarget->setFocus(Qt::OtherFocusReason);
    // Refreshes the buttons straight away, whether or not the command emitted one of the bound
    // signals.
    rebuild();
}

void EditorToolbar::rebuild()
{
    ++m_rebuilds;
    for (const auto& [action, button] : m_buttons)
        button->setActive(isActive(action));
}

void EditorToolbar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Signals were ignored while the bar was hidden, so the highlights may be stale at this point.
    rebuild();
}

void EditorToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill uses the rectangle supplied by the border painter, and the border is painted last
    // so that it lies over the edge of the fill.
    const QRectF frame = GlassBorderPainter::outlineRect(size());
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255, 0x14));
    fill.setColorAt(1, QColor(255, 255, 255, 0x08));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 16, 16);
    GlassBorderPainter{16, {QColor::fromRgba(0x2EFFFFFF), QColor::fromRgba(0x17FFFFFF)}, 1}.paint(painter, size());
}

} // namespace bw
