/*
 * Builds and paints the parts of the card list: a section per card, the box for a note's
 * structured part, the add-card button and the save status dot. A CardSection holds a CardEditor,
 * which holds a RichTextEditor working on an EditorState passed in by reference, so that state has
 * to outlive the widgets. One number from 0 to 1, the section's highlight, drives both its opacity
 * and its painting: setActive animates it, and each step updates the opacity effect and asks for a
 * repaint. Choices made by the user leave through the callbacks handed to the constructors.
 */
#include "app/features/notes/presentation/editor/editor_cards.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/app_menu.h"
#include "app/components/colour_mix.h"
#include "app/components/editor/cached_image_block_component_builder.h"
#include "app/components/glass_border_painter.h"
#include "app/features/notes/presentation/dialogs/note_type_dialog.h"
#include "app/components/review_buttons.h"
#include "app/components/review_glyphs.h"
#include "app/shared/text/markdown_text_utils.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Compared with a Manhattan length, so the two directions add up: 10 px across and 8 px down make
// 18 and still count as a click, 10 and 9 do not.
constexpr int clickSlop = 18;

// Fades its widget as Qt's opacity effect does, drawing offscreen only the
// part being painted: Qt's own renders the whole widget for every paint, and
// a long card is the whole of its text laid out into a pixmap many times the
// window's height, even for a caret's blink.
class ExposedOpacityEffect final : public QGraphicsOpacityEffect
{
public:
    // The source is also the effect's parent, so the effect is deleted with the widget it renders.
    explicit ExposedOpacityEffect(QWidget* source)
        : QGraphicsOpacityEffect(source)
        , m_source(source)
    {
    }

protected:
    // Takes one of three ways: at full opacity the source is drawn directly, at zero nothing is
    // drawn, and in between the exposed part is rendered into a pixmap that is then drawn faded.
    void draw(QPainter* painter) override
    {
        const qreal faded = opacity();
        if (faded >= 1) {
            drawSource(painter);
            return;
        }
        if (faded <= 0)
            return;
        // Nested in an effect that draws its source straight onto the device
        // it holds (a page fading out, at full opacity in its first frame),
        // this painter could not begin on that device: Qt's own drawing of
        // the source, which paints through the widgets' redirection, is all
        // that can reach it.
        if (!painter->isActive()) {
            drawSource(painter);
            return;
        }
        // The system clip is what is being painted, in device pixels.
        QRect exposed = m_source->rect();
        const QRegion clip = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
        // The inverse transform brings the clip back to widget coordinates: under a plain scale of
        // 2, device rows 200 to 400 become 100 to 200. Rounding outward keeps pixels that are only
        // partly covered. An empty clip region sets no limit here, so the whole widget is then
        // taken.
        if (!clip.isEmpty())
            exposed &= painter->deviceTransform().inverted().mapRect(QRectF(clip.boundingRect())).toAlignedRect();
        if (exposed.isEmpty())
            return;
        const qreal ratio = painter->device()->devicePixelRatio();
        // The size is in device pixels: a 300 by 40 part at ratio 2 needs 600 by 80. Setting the
        // ratio afterwards lets the widget still paint in logical units, at full sharpness.
        QPixmap pixmap(exposed.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and render is called without DrawWindowBackground,
        // so whatever the widget leaves unpainted must be transparent beforehand.
        pixmap.fill(Qt::transparent);
        // The region's top left lands on the pixmap's.
        m_source->render(&pixmap, QPoint(), QRegion(exposed), QWidget::DrawChildren);
        painter->save();
        // Multiplied, not replaced, so that a fade already set on the painter still counts: 0.5
        // outside and 0.7 here give 0.35.
        painter->setOpacity(painter->opacity() * faded);
        painter->drawPixmap(exposed.topLeft(), pixmap);
        painter->restore();
    }

private:
    QWidget* m_source;
};

// The switch has no default, so a compiler can warn when a new icon is not listed. The supplement
// icon leaves the switch and shares the final return.
ReviewGlyph glyphOf(CardVisualStyle::Icon icon)
{
    switch (icon) {
    case CardVisualStyle::Icon::help:
        return ReviewGlyph::question;
    case CardVisualStyle::Icon::lightBulb:
        return ReviewGlyph::lightBulb;
    case CardVisualStyle::Icon::checklist:
        return ReviewGlyph::checklist;
    case CardVisualStyle::Icon::editNote:
        return ReviewGlyph::notePen;
    case CardVisualStyle::Icon::book:
        return ReviewGlyph::openBook;
    case CardVisualStyle::Icon::noteAdd:
        break;
    }
    return ReviewGlyph::notePlus;
}

// A painted glyph of a fixed size.
class GlyphLabel final : public QWidget
{
public:
    GlyphLabel(ReviewGlyph glyph, QColor colour, int size, QWidget* parent)
        : QWidget(parent)
        , m_glyph(glyph)
        , m_colour(colour)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintReviewGlyph(p, m_glyph, QRectF(rect()), m_colour);
    }

private:
    ReviewGlyph m_glyph;
    QColor m_colour;
};

// The bin of a supplement card, lighter under the pointer.
class DeleteCardButton final : public HoverButton
{
public:
    DeleteCardButton(std::function<void()> onTap, QWidget* parent)
        : HoverButton(std::move(onTap), parent)
    {
        setObjectName(u"deleteCardButton"_s);
        setFixedSize(28, 28);
        setToolTip(u"删除卡片"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // hover() scales both effects: at 0.5 the mix is given 0.3 and the white backing an alpha
        // of 10. At 0 the backing is skipped.
        const QColor colour = mixColour(QColor(0xFF94A3B8), Qt::white, hover() * 0.6);
        if (hover() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, int(20 * hover())));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        paintReviewGlyph(p, ReviewGlyph::trash, QRectF(6, 6, 16, 16), colour);
    }
};

} // namespace

// The state is kept by reference and shared with the rich-text editor, which is what lets
// takeFocus change the selection that editor shows.
CardEditor::CardEditor(EditorState& state, const QString& cardId, const QString& placeholder, int minHeight,
                       QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new RichTextEditor(state, this);
    m_editor->setObjectName(u"card_editor_"_s + cardId);
    m_editor->setBlockPlaceholder(placeholder);
    m_editor->setMinimumContentHeight(minHeight);
    m_editor->registerBlockComponent(BlockType::image, CachedImageBlockComponentBuilder::builder(*m_editor));
    layout->addWidget(m_editor);
}

// The editor's object name contains the card id, so a lookup by the new id finds nothing until the
// name is renewed here.
void CardEditor::setCardId(const QString& cardId)
{
    m_editor->setObjectName(u"card_editor_"_s + cardId);
}

void CardEditor::takeFocus(Qt::FocusReason reason)
{
    // Read before the focus moves, because setFocus may itself place a caret, which could then no
    // longer be told from a selection that was there before.
    const bool hadSelection = m_state.selection().has_value();
    m_editor->setFocus(reason);
    if (hadSelection)
        return;
    // Taking the focus may have placed a caret at the start: the end is meant.
    m_state.setSelection(std::nullopt);
    // Depends on the selection having just been cleared: a caret left by the focus change would
    // otherwise count as the one to keep.
    m_state.ensureSelection();
}

// Lays out the header row above the editor and prepares the highlight animation without starting
// it, so a new section begins inactive. The type decides icon, colour, placeholder and minimum
// height; the title can only affect the label.
CardSection::CardSection(EditorState& state, const QString& cardId, const QString& cardType, const QString& title,
                         bool aiGenerated, bool deletable, std::function<void(const QString&)> onDelete,
                         QWidget* parent)
    : QWidget(parent)
    , m_cardId(cardId)
{
    setObjectName(u"cardSection"_s);
    setProperty("cardId", cardId);
    const CardVisualStyle style = CardVisualStyle::of(cardType);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 18);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphLabel(glyphOf(style.icon), style.colour, 18, this));
    // A title counts only for supplements: a "question" card keeps its type's label whatever its
    // title, while a card of an unlisted type titled 例题 shows 例题 beside the supplement icon.
    auto* label = new platform::PlainLabel(CardVisualStyle::labelOf(cardType, title), this);
    label->setObjectName(u"cardLabel"_s);
    label->setFont(appFont(14, 600));
    label->setStyleSheet(u"color: %1;"_s.arg(style.colour.name()));
    header->addWidget(label);
    if (aiGenerated) {
        auto* badge = new QWidget(this);
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(8, 2, 8, 2);
        row->setSpacing(4);
        row->addWidget(new GlyphLabel(ReviewGlyph::sparkle, QColor(0xFFC4B5FD), 12, badge));
        auto* text = new platform::PlainLabel(u"AI 生成"_s, badge);
        text->setFont(appFont(11, 600));
        text->setStyleSheet(u"color: #C4B5FD;"_s);
        row->addWidget(text);
        badge->setObjectName(u"aiBadge"_s);
        // The selector names the badge, so its background and radius do not spread to the glyph
        // and text inside it.
        badge->setStyleSheet(u"#aiBadge { background: rgba(167,139,250,0.16); border-radius: 9px; }"_s);
        header->addWidget(badge);
    }
    header->addStretch(1);
    if (deletable) {
        // The id is read from m_cardId when the button is clicked, not captured here, so after
        // setCardId the callback receives the new id. An empty callback makes the click do
        // nothing.
        header->addWidget(new DeleteCardButton(
            [this, onDelete = std::move(onDelete)] {
                if (onDelete)
                    onDelete(m_cardId);
            },
            this));
    }
    layout->addLayout(header);

    m_cardEditor = new CardEditor(state, cardId, style.placeholder, style.minHeight, this);
    layout->addWidget(m_cardEditor);

    m_opacity = new ExposedOpacityEffect(this);
    // Matches a highlight of 0 in the formula used below, 0.7 + 0.3 * highlight. An animation step
    // at 0.5 gives 0.85, and 1 gives full opacity.
    m_opacity->setOpacity(0.7);
    setGraphicsEffect(m_opacity);
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_highlight = v.toDouble();
        m_opacity->setOpacity(0.7 + 0.3 * m_highlight);
        // Full opacity needs no offscreen pass, so the editor draws directly.
        m_opacity->setEnabled(m_highlight < 1.0);
        update();
    });
}

// The id is held in several places, and all have to change together: the member used by the delete
// button, the property on this widget, the editor's object name and the editor's own property.
void CardSection::setCardId(const QString& cardId)
{
    m_cardId = cardId;
    setProperty("cardId", cardId);
    m_cardEditor->setCardId(cardId);
    m_cardEditor->editor()->setProperty("cardId", cardId);
}

// Remembers where the press began, in this widget's coordinates, and accepts the event so that it
// does not go on to the parent.
void CardSection::mousePressEvent(QMouseEvent* event)
{
    m_pressedAt = event->position();
    event->accept();
}

void CardSection::mouseReleaseEvent(QMouseEvent* event)
{
    // Taking the value also clears it, whatever happens next, so one press can serve only one
    // release, and a release without a press here is ignored.
    const std::optional<QPointF> pressedAt = std::exchange(m_pressedAt, std::nullopt);
    event->accept();
    if (!pressedAt || (event->position() - *pressedAt).manhattanLength() > clickSlop)
        return;
    // At once: a hand-off queued behind the keys a lagging loop already holds
    // would send them to the card clicked before.
    m_cardEditor->takeFocus(Qt::MouseFocusReason);
}

// Moves the highlight towards 1 or 0. Asking for the state already set returns at once, so
// repeated calls do not restart a running animation.
void CardSection::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_animation->stop();
    const int duration = platform::AnimationScale::scaled(250);
    // With animations scaled down to nothing the end state is set directly. These lines do what
    // the valueChanged handler does for each step, so a change to the opacity formula belongs in
    // both places.
    if (duration <= 0) {
        m_highlight = active ? 1 : 0;
        m_opacity->setOpacity(0.7 + 0.3 * m_highlight);
        m_opacity->setEnabled(m_highlight < 1.0);
        update();
        return;
    }
    // Starts from the value now drawn: a card deactivated when it has reached 0.4 fades from 0.4,
    // without jumping to 1 first.
    m_animation->setStartValue(m_highlight);
    m_animation->setEndValue(active ? 1.0 : 0.0);
    m_animation->setDuration(duration);
    m_animation->start();
}

// Paints from back to front: the glow, the faint white fill, the blue fill, then the border. The
// white fades out as the blue comes in, so the two looks blend during the animation.
void CardSection::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 6 px inset leaves room for the glow: its widest stroke is 12 px, half of which lies
    // outside the path.
    const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
    // A long card is drawn for the rows being painted, and beyond them by
    // more than its widest stroke, so that no cut edge shows.
    const QRectF shown = QRectF(event->rect()).adjusted(0, -16, 0, 16);
    const QPainterPath path = roundedRectPath(box, 20, shown);
    const double h = m_highlight;
    if (h > 0) {
        // The blue glow: a few widening strokes fading out.
        for (int i = 6; i >= 1; --i) {
            // The widest stroke comes first and is the faintest. At full highlight it is 12 px
            // wide with alpha 2 (14 / 6, cut to a whole number), and the last is 2 px wide with
            // alpha 14. Overlapping, they grow brighter towards the edge.
            QPen glow(QColor(59, 130, 246, int(h * 14 * (7 - i) / 6.0)));
            glow.setWidthF(i * 2.0);
            p.setPen(glow);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
    QLinearGradient faint(box.topLeft(), box.bottomLeft());
    // At no highlight the alpha runs from 18 at the top to 6 at the bottom; at half it is 9 to 3,
    // while the blue fill below has reached 44 of its 89.
    faint.setColorAt(0, QColor(255, 255, 255, int(0x12 * (1 - h))));
    faint.setColorAt(1, QColor(255, 255, 255, int(0x06 * (1 - h))));
    p.fillPath(path, faint);
    if (h > 0)
        p.fillPath(path, QColor(30, 58, 138, int(h * 0x59)));
    // The border painter is given a size but no position, so the origin moves to the box's corner.
    // The visible area has to move by the same amount, or the wrong rows would be drawn.
    p.translate(box.topLeft() - QPointF(0, 0));
    const QRectF shownInBox = shown.translated(-box.topLeft());
    // The border does not blend: it changes from white to blue at the halfway point, where the
    // blue starts at alpha 100 and goes on to 200.
    if (h >= 0.5) {
        GlassBorderPainter{20, {QColor(96, 165, 250, int(200 * h)), QColor(96, 165, 250, int(200 * h))}, 1}.paint(
            p, box.size(), shownInBox);
    } else {
        GlassBorderPainter{20, {QColor(255, 255, 255, 0x24), QColor(255, 255, 255, 0x0F)}, 1}.paint(p, box.size(),
                                                                                                    shownInBox);
    }
}

// Shows the header alone when no editor is given. An editor that is given becomes a child of this
// box and is deleted with it.
StructuredSection::StructuredSection(NoteType type, QWidget* editor, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"structuredSection"_s);
    const NoteTypeMeta& meta = noteTypeMetaOf(type);
    m_colour = QColor::fromRgba(meta.color);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 14, 22, 16);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphLabel(noteTypeGlyph(meta.icon), m_colour, 18, this));
    // Every type other than choice and fillBlank gets the last title, so a new note type needs its
    // own branch here.
    const QString title = type == NoteType::choice ? u"选项与答案"_s
        : type == NoteType::fillBlank              ? u"空格答案"_s
                                                   : u"背诵提示"_s;
    auto* label = new platform::PlainLabel(title, this);
    label->setObjectName(u"structuredTitle"_s);
    label->setFont(appFont(14, 600));
    label->setStyleSheet(u"color: %1;"_s.arg(m_colour.name()));
    header->addWidget(label);
    header->addStretch(1);
    layout->addLayout(header);
    if (editor) {
        editor->setParent(this);
        layout->addWidget(editor);
    }
}

void StructuredSection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(6, 0, -6, 0), 18, 18);
    // Works on a copy: the tint needs a low alpha, while m_colour stays as the note type defines
    // it.
    QColor tint = m_colour;
    tint.setAlpha(0x14);
    p.fillPath(path, tint);
    // The shift and the 12 px taken off the width repeat the 6 px side insets of the fill, which
    // keeps border and fill on the same outline.
    p.translate(6, 0);
    GlassBorderPainter{18, GlassBorderPainter::defaultColors(), 1}.paint(p, QSizeF(width() - 12, height()));
}

AddCardMenu::AddCardMenu(std::function<void(const QString&)> onChoose, QWidget* parent)
    : QWidget(parent)
    , m_onChoose(std::move(onChoose))
{
    setObjectName(u"addCardMenu"_s);
    setToolTip(u"添加卡片"_s);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
}

// These strings are more than menu texts: the chosen one is handed to the callback as the new
// card's title, and their order has to match the icons in entries().
QStringList AddCardMenu::kinds()
{
    return {u"补充"_s, u"原理解析"_s, u"例题"_s, u"易错点"_s};
}

std::vector<platform::MenuEntry> AddCardMenu::entries()
{
    const QStringList names = kinds();
    // Paired with the names by position. The loop runs over the names, so a kind added to kinds()
    // needs an icon here too, or the loop reads past the end of the array.
    const AppIcon icons[] = {AppIcon::noteAdd, AppIcon::psychology, AppIcon::calculator, AppIcon::warning};
    std::vector<platform::MenuEntry> out;
    for (qsizetype i = 0; i < names.size(); ++i)
        out.push_back(appMenuItem(names[i], names[i], icons[i]));
    return out;
}

void AddCardMenu::open()
{
    const QPoint below = mapTo(window(), QPoint(0, height() + 4));
    // The answer arrives through a callback that may run after this button is gone; the guarded
    // pointer is then null and the choice is dropped. An answer without a key chooses nothing
    // either.
    QPointer<AddCardMenu> self(this);
    platform::OverlayHost::of(this).showMenu(
        below, entries(),
        [self](std::optional<QString> key) {
            if (self && key && self->m_onChoose)
                self->m_onChoose(*key);
        },
        160);
}

QSize AddCardMenu::sizeHint() const
{
    // Leaves 34 px before the text for the plus sign and 12 px after it. The font and text have to
    // match those in paintEvent, or the label may be cut off.
    return {QFontMetrics(appFont(13, 600)).horizontalAdvance(u"添加卡片"_s) + 46, 34};
}

void AddCardMenu::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void AddCardMenu::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// Opens on release and only inside the button, so pressing it and dragging away cancels.
void AddCardMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void AddCardMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, m_hovered ? 0x22 : 0x12));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    AppIcons::paint(p, AppIcon::plus, QRectF(12, 9, 16, 16), QColor(0xFFCBD5E1));
    p.setPen(QColor(0xFFE2E8F0));
    p.setFont(appFont(13, 600));
    p.drawText(QRectF(34, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, u"添加卡片"_s);
}

SaveStatusIndicator::SaveStatusIndicator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"saveStatusIndicator"_s);
}

void SaveStatusIndicator::setStatus(EditorSaveStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    // The width hint depends on the status text, so the layout has to ask again. The repaint is
    // requested separately, since two statuses can share a text and differ only in colour.
    updateGeometry();
    update();
}

// dirty and notStored read the same here; colourOf tells them apart, amber against grey. Each
// switch leaves failed to its final return.
QString SaveStatusIndicator::textOf(EditorSaveStatus status)
{
    switch (status) {
    case EditorSaveStatus::saved:
        return u"已保存"_s;
    case EditorSaveStatus::dirty:
    case EditorSaveStatus::notStored:
        return u"未保存"_s;
    case EditorSaveStatus::saving:
        return u"保存中…"_s;
    case EditorSaveStatus::failed:
        break;
    }
    return u"保存失败"_s;
}

QColor SaveStatusIndicator::colourOf(EditorSaveStatus status)
{
    switch (status) {
    case EditorSaveStatus::saved:
        return QColor(0xFF60A5FA);
    case EditorSaveStatus::notStored:
        return QColor(0xFF64748B);
    case EditorSaveStatus::dirty:
    case EditorSaveStatus::saving:
        return QColor(0xFFFBBF24);
    case EditorSaveStatus::failed:
        break;
    }
    return QColor(0xFFF87171);
}

QSize SaveStatusIndicator::sizeHint() const
{
    // The 20 px are the 16 px in front of the text, where the dot sits, and 4 px to spare. The
    // font has to be the one paintEvent uses.
    return {QFontMetrics(appFont(12)).horizontalAdvance(textOf(m_status)) + 20, 24};
}

void SaveStatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = colourOf(m_status);
    const QPointF centre(5, height() / 2.0);
    QRadialGradient glow(centre, 6);
    // The halo fades from alpha 0x70 to 0 in the status colour itself, so its rim does not darken
    // on the way to transparent.
    QColor halo = colour;
    halo.setAlpha(0x70);
    glow.setColorAt(0, halo);
    halo.setAlpha(0);
    glow.setColorAt(1, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 6, 6);
    p.setBrush(colour);
    p.drawEllipse(centre, 3, 3);
    p.setPen(QColor(0xFF94A3B8));
    p.setFont(appFont(12));
    p.drawText(QRectF(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, textOf(m_status));
}

} // namespace bw
