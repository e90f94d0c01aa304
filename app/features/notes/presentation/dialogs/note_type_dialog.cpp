/*
 * Shows a modal list of note kinds and hands the chosen one to the caller. The caller's request
 * creates one shared optional, held by both the dialog's content and the callback that runs when
 * the layer is answered. A click on an option writes its type there and then answers the layer
 * with true; the close button answers false. The callback turns that answer into a type or into
 * nothing. The options paint their own frame, icon and arrow, with ordinary labels laid over them.
 */
#include "app/features/notes/presentation/dialogs/note_type_dialog.h"

#include <memory>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/features/notes/presentation/dialogs/dark_dialog_panel.h"
#include "app/components/review_buttons.h"
#include "app/components/review_glyphs.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int dialogWidth = 520;
// Used for the painted icon square, the text's left margin and the minimum row height, so these
// three stay in step when it changes.
constexpr int iconBox = 44;

platform::PlainLabel* label(const QString& text, double size, int weight, const QString& colour, QWidget* parent)
{
    auto* l = new platform::PlainLabel(text, parent);
    l->setFont(appFont(size, weight));
    l->setStyleSheet(u"color: %1; background: transparent;"_s.arg(colour));
    // Mouse events pass through to the widget underneath, so a click on an option's text reaches
    // the option itself, in the option's own coordinates.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// One kind of note; a click anywhere on it chooses it.
class NoteTypeOption final : public QWidget
{
public:
    NoteTypeOption(const NoteTypeMeta& meta, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_meta(meta)
        , m_onTap(std::move(onTap))
    {
        setObjectName(u"noteTypeOption"_s);
        setProperty("noteType", int(meta.type));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        // The left margin is 16 + 44 + 14 = 74: the gap before the painted icon square, the
        // square, and the gap before the text. The right margin of 44 keeps the text clear of the
        // arrow, which paintEvent() starts 36 from the right edge.
        row->setContentsMargins(16 + iconBox + 14, 14, 44, 14);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(label(meta.label, 16, 600, u"white"_s, this));
        auto* description = label(meta.description, 13, 400, u"#94A3B8"_s, this);
        description->setObjectName(u"noteTypeDescription"_s);
        column->addWidget(description);
        row->addLayout(column, 1);
    }

    // The height is 44 + 28 = 72, which leaves 14 above and below the icon square. The zero width
    // lets the layout decide how wide the row is.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, iconBox + 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        const QColor colour = QColor::fromRgba(m_meta.color);
        p.setPen(
            QPen(hovered ? QColor(colour.red(), colour.green(), colour.blue(), 120) : QColor(255, 255, 255, 24), 1));
        p.setBrush(hovered ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 8));
        // The half-pixel inset puts the middle of the 1-wide antialiased line on pixel centres, so
        // the border stays sharp and is not cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

        const QRectF box(16, (height() - iconBox) / 2.0, iconBox, iconBox);
        QColor tint = colour;
        tint.setAlpha(38);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(box, 12, 12);
        // An inset of 11 on each side leaves a 22 by 22 glyph inside the 44 square.
        paintReviewGlyph(p, noteTypeGlyph(m_meta.icon), box.adjusted(11, 11, -11, -11), colour);

        const QRectF chevron(width() - 36, (height() - 20) / 2.0, 20, 20);
        AppIcons::paint(p, AppIcon::chevronRight, chevron, hovered ? Qt::white : QColor(0xFF64748B));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // The choice is made on release, and only inside the row, so dragging off before letting go
    // chooses nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    NoteTypeMeta m_meta;
    std::function<void()> m_onTap;
};

class NoteTypeDialogContent final : public DarkDialogPanel
{
public:
    explicit NoteTypeDialogContent(std::shared_ptr<std::optional<NoteType>> choice)
    {
        setObjectName(u"noteTypeDialog"_s);
        setFixedWidth(dialogWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 20, 14);
        layout->setSpacing(0);

        auto* header = new QHBoxLayout;
        header->addWidget(label(u"选择笔记类型"_s, 19, 700, u"white"_s, this), 1);
        auto* close = new IconButton([this] { platform::OverlayHost::answer(this, false); }, this);
        close->setObjectName(u"noteTypeClose"_s);
        header->addWidget(close);
        layout->addLayout(header);
        layout->addSpacing(6);
        layout->addWidget(label(u"类型创建后不可修改，请选择适合的交互方式"_s, 13, 400, u"#94A3B8"_s, this));
        layout->addSpacing(18);

        for (const NoteTypeMeta& meta : noteTypeCatalog()) {
            const NoteType type = meta.type;
            layout->addWidget(new NoteTypeOption(
                meta,
                [this, choice, type] {
                    *choice = type;
                    // The type has to be stored before this call, because the layer's callback
                    // reads the shared choice once it is answered.
                    platform::OverlayHost::answer(this, true);
                },
                this));
            layout->addSpacing(10);
        }
    }
};

} // namespace

ReviewGlyph noteTypeGlyph(NoteTypeIcon icon)
{
    switch (icon) {
    case NoteTypeIcon::helpOutline:
        return ReviewGlyph::question;
    case NoteTypeIcon::checklist:
        return ReviewGlyph::checklist;
    case NoteTypeIcon::editNote:
        return ReviewGlyph::notePen;
    case NoteTypeIcon::menuBook:
        return ReviewGlyph::openBook;
    }
    // Reached only by a value outside the four enumerators. With no default case in the switch,
    // compilers that warn about unhandled enumerators can point out a newly added one.
    return ReviewGlyph::question;
}

void NoteTypeDialog::show(QWidget* anchor, std::function<void(std::optional<NoteType>)> done)
{
    auto choice = std::make_shared<std::optional<NoteType>>();
    platform::OverlayHost::of(anchor).showDialog(
        new NoteTypeDialogContent(choice),
        [choice, done = std::move(done)](std::optional<bool> answered) {
            // A dismissal brings no answer and the close button brings false; both become nothing
            // here. Only true lets the stored type through.
            if (done)
                done(answered.value_or(false) ? *choice : std::nullopt);
        },
        {.dismissOnEscape = true, .dismissOnOutsideClick = true, .scrim = QColor(0, 0, 0, 153)});
}

} // namespace bw
