/*
 * Draws the dialog in which one note is reviewed: a card over a blurred page, with a header, a
 * scrolled body of sections and a grade bar. State flows one way. The owner passes a whole input
 * to buildReviewModal, which compares it with the last one and does the least work that fits:
 * nothing, a state change, a banner swap or a rebuilt body. Clicks only call the owner's actions,
 * and the screen changes when a new input arrives. The backdrop and the entrance are separate from
 * this and share only the card's placement and the header.
 */
#include "app/features/review_page/presentation/review_modal.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/glass_border_painter.h"
#include "app/features/review_page/presentation/grade_bar.h"
#include "app/features/review_page/presentation/desktop_review_page_state.h"
#include "app/components/review_buttons.h"
#include "app/components/review_glyphs.h"
#include "app/features/review/presentation/review_grades.h"
#include "app/features/review_page/presentation/review_markdown_view.h"
#include "app/features/review_page/presentation/structured_answer_view.h"
#include "app/shared/card_extra/card_extra.h"
#include "platform/state/run_then.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/transition.h"
#include "platform/ui/retire_widget.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int entranceMs = 350;
constexpr int entranceRise = 24; // px the card rises by as it enters
constexpr int progressMs = 400;
constexpr int highlightMs = 300;
constexpr int sectionTitleRow = 62; // a section's frame around its body
// The cover's caption and key hint each need this much body height. A section of minimum height
// 120 has a body of at least 120 - 62 = 58, enough for the caption but not for the key hint.
constexpr int coverTextHeight = 56;
constexpr int coverKeyHeight = 80;
// Downscaling this far and back makes text a soft haze nobody can read.
constexpr int blurDivisor = 12;

// The picture shrunk far enough to blur it; scaled back up, it is the blur.
QImage shrunkToBlur(const QImage& source, int divisor)
{
    // A null picture is passed through unchanged, so callers can go on testing the result with
    // isNull.
    if (source.isNull())
        return source;
    // The qMax keeps both sides at one pixel or more when the source is smaller than the divisor,
    // since an empty size would give a null picture.
    const QSize small(qMax(1, source.width() / divisor), qMax(1, source.height() / divisor));
    const QImage down = source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Halving once more doubles the strength: with divisor 12, a 1200x600 picture becomes 100x50
    // and then 50x25.
    return down.scaled(qMax(1, small.width() / 2), qMax(1, small.height() / 2), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

// Gives the blur at the source's own pixel size, by stretching the shrunken picture back over it.
QImage blurred(const QImage& source, int divisor)
{
    if (source.isNull())
        return source;
    return shrunkToBlur(source, divisor).scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// An answer of nothing but whitespace counts as blank too; rebuildBody leaves such cards out of
// its lists.
bool isBlank(const NoteCard& card)
{
    return card.answer.trimmed().isEmpty();
}

// Hides a section's body until the user reveals it: a blurred, tinted
// picture of the body over an opaque base, so nothing of it can be read.
class AnswerCover final : public QWidget
{
public:
    AnswerCover(QWidget* covered, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_covered(covered)
        , m_onTap(std::move(onTap))
    {
        setObjectName(u"answerCover"_s);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
        layout->setSpacing(6);
        m_eye = new QWidget(this);
        m_eye->setFixedSize(24, 24);
        // The eye has no class of its own: eventFilter below paints it.
        m_eye->installEventFilter(this);
        m_text = new platform::PlainLabel(u"点击查看答案"_s, this);
        m_text->setObjectName(u"coverText"_s);
        m_text->setFont(appFont(13, 500));
        m_text->setStyleSheet(u"color: #CFFAFE;"_s);
        m_text->setAlignment(Qt::AlignCenter);
        m_key = new Kbd(u"Space"_s, this);
        layout->addWidget(m_eye, 0, Qt::AlignHCenter);
        layout->addWidget(m_text, 0, Qt::AlignHCenter);
        layout->addWidget(m_key, 0, Qt::AlignHCenter);
        // Clicks on the caption and the key hint must fall through to the cover, which is what
        // handles the tap.
        for (QWidget* w : {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_key)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Lays the cover over the given area, in the section's coordinates, and brings it to the
    // front. The snapshot waits for the next turn of the event loop, when pending layout of the
    // body has had a chance to run; until then the opaque base hides the text.
    void follow(const QRect& area)
    {
        setGeometry(area);
        m_text->setVisible(area.height() >= coverTextHeight);
        m_key->setVisible(area.height() >= coverKeyHeight);
        raise();
        QTimer::singleShot(0, this, [this] { takeSnapshot(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_eye && event->type() == QEvent::Paint) {
            QPainter p(m_eye);
            paintReviewGlyph(p, ReviewGlyph::eye, QRectF(m_eye->rect()), QColor(0xFF67E8F9));
            // Returning true ends the paint event here, so the plain widget draws nothing over the
            // glyph.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        p.setClipPath(clip);
        // The opaque base comes first and does not depend on the snapshot, so the body stays
        // hidden even before a picture exists.
        p.fillRect(rect(), QColor(0xFF111A33));
        if (!m_snapshot.isNull())
            p.drawImage(rect(), m_snapshot);
        p.fillRect(rect(), QColor::fromRgba(0x8C0F1730));
    }
    // Accepting the press keeps it from the widgets behind and makes this widget the one that gets
    // the release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap only asks for the reveal. The cover goes when the next input rebuilds the body,
        // and that body is retired later, so this handler can still finish.
        if (event->button() == Qt::LeftButton && m_onTap)
            m_onTap();
        event->accept();
    }

private:
    void takeSnapshot()
    {
        // The body may be gone or not yet laid out when the delayed call runs; the old snapshot,
        // if any, is then kept.
        if (!m_covered || m_covered->size().isEmpty())
            return;
        // Only what the body draws, on a clear ground (grab() would lay the
        // window colour under it).
        QImage picture(m_covered->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        // The cover is the body's sibling, not its child, so it never ends up in its own picture.
        m_covered->render(&picture, {}, {}, QWidget::DrawChildren);
        m_snapshot = blurred(picture, blurDivisor);
        update();
    }

    // A guarded pointer, because the snapshot is taken after a delay and the body could be
    // destroyed in between.
    QPointer<QWidget> m_covered;
    std::function<void()> m_onTap;
    QWidget* m_eye;
    QLabel* m_text;
    Kbd* m_key;
    QImage m_snapshot;
};

// A rounded card with a coloured title over its body; its cover, if any,
// lies over the body only.
class ReviewSection final : public QWidget
{
public:
    // revealing: the highlight fades in now rather than being there already.
    ReviewSection(const QString& title, QColor colour, ReviewGlyph glyph, int minHeight, QWidget* child,
                  bool highlighted, bool revealing, std::function<void()> onCoverTap, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
        , m_glyph(glyph)
        , m_highlight(new platform::Transition(highlightMs, this))
    {
        // The jump sets where the fade starts and the target where it ends: 0 to 1 on a reveal, 1
        // to 1 for an answer already revealed, 0 to 0 for a plain section.
        m_highlight->jumpTo(highlighted && !revealing ? 1 : 0);
        m_highlight->setTarget(highlighted ? 1 : 0);
        setObjectName(u"reviewSection"_s);
        setProperty("sectionTitle", title);
        setProperty("highlighted", highlighted);
        setMinimumHeight(minHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 16, 18, 18);
        layout->setSpacing(12);
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(22, 0, 0, 0); // the glyph is painted in this margin
        auto* titleLabel = new platform::PlainLabel(title, this);
        titleLabel->setObjectName(u"sectionTitle"_s);
        titleLabel->setFont(appFont(14, 600));
        titleLabel->setStyleSheet(u"color: "_s + colour.name() + u";"_s);
        titleRow->addWidget(titleLabel);
        titleRow->addStretch(1);
        layout->addLayout(titleRow);
        m_body = new QWidget(this);
        m_body->setObjectName(u"sectionBody"_s);
        // Leaves the body what the frame does not use, so a section of minimum height 180 gives
        // its body at least 118.
        m_body->setMinimumHeight(qMax(0, minHeight - sectionTitleRow));
        auto* bodyLayout = new QVBoxLayout(m_body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->addWidget(child);
        bodyLayout->addStretch(1);
        layout->addWidget(m_body, 1);
        // A cover exists only when there is something to do on a tap. It is not removed later: a
        // reveal builds a new section without one.
        if (onCoverTap)
            m_cover = new AnswerCover(m_body, std::move(onCoverTap), this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_cover)
            QTimer::singleShot(0, m_cover, [this] { m_cover->follow(m_body->geometry()); });
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (m_cover)
            m_cover->follow(m_body->geometry());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts a one pixel line on pixel centres, which keeps it sharp and
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The plain face fades out while the cyan one fades in.
        const double lit = m_highlight->value();
        if (lit > 0) {
            p.setOpacity(lit);
            // Three strokes on the same edge make the glow: widths 6, 4 and 2 with alpha 30, 20
            // and 10. They overlap most at the edge, so the light is strongest there and falls off
            // away from it.
            for (int i = 3; i >= 1; --i) {
                p.setPen(QPen(QColor(103, 232, 249, 10 * i), 2.0 * i));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box, 16, 16);
            }
            p.setPen(QPen(QColor::fromRgba(0x9967E8F9), 1));
            p.setBrush(QColor(103, 232, 249, 0x0F));
            p.drawRoundedRect(box, 16, 16);
        }
        if (lit < 1) {
            // The two faces share the opacity between them: at a highlight of 0.25 the cyan one is
            // drawn at 0.25 and this one at 0.75.
            p.setOpacity(1 - lit);
            QLinearGradient g(box.topLeft(), box.bottomLeft());
            g.setColorAt(0, QColor(255, 255, 255, 0x12));
            g.setColorAt(1, QColor(255, 255, 255, 0x06));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(box, 16, 16);
            GlassBorderPainter{16, GlassBorderPainter::defaultColors(), 1}.paint(p, size());
        }
        p.setOpacity(1);
        // Drawn at full opacity whatever the fade. The glyph spans x 18 to 34 and the title starts
        // at 18 + 22 = 40, so the two do not touch.
        paintReviewGlyph(p, m_glyph, QRectF(18, 18, 16, 16), m_colour);
    }

private:
    QColor m_colour;
    ReviewGlyph m_glyph;
    platform::Transition* m_highlight;
    QWidget* m_body;
    AnswerCover* m_cover = nullptr;
};

// A thin bar filled from the left by a share from 0 to 1. It does not animate by itself:
// ReviewModal feeds it the steps of its own animation and reads value() back as the start of the
// next one.
class ProgressBar final : public QWidget
{
public:
    explicit ProgressBar(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"progressBar"_s);
        setFixedHeight(6);
    }
    void setValue(double v)
    {
        m_value = v;
        update();
    }
    [[nodiscard]] double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 0x14));
        p.drawRoundedRect(QRectF(rect()), 3, 3);
        // Clamped here and not in setValue, so value() returns exactly what was set while the fill
        // stays inside the track.
        const double w = width() * qBound(0.0, m_value, 1.0);
        if (w <= 0)
            return;
        // The gradient spans the whole track, not the filled part, so a given spot keeps its
        // colour as the bar grows.
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0xFF3B82F6));
        g.setColorAt(1, QColor(0xFF22D3EE));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, w, height()), 3, 3);
    }

private:
    double m_value = 0;
};

// A rounded translucent card: the modal's own and the done banner.
class GlassPanel final : public QWidget
{
public:
    enum class Kind { modal, banner };
    GlassPanel(Kind kind, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_kind(kind)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_kind == Kind::banner) {
            p.setBrush(QColor(59, 130, 246, 0x1F));
            p.drawRoundedRect(box, 16, 16);
            GlassBorderPainter{16, {QColor::fromRgba(0x8060A5FA), QColor::fromRgba(0x4060A5FA)}, 1}.paint(p, size());
            return;
        }
        QLinearGradient g(box.topLeft(), box.bottomLeft());
        g.setColorAt(0, QColor(0xFF121A31));
        g.setColorAt(1, QColor(0xFF0A1022));
        p.setBrush(g);
        p.drawRoundedRect(box, 24, 24);
        // A light centred on the top edge that fades to nothing at 60% of the card's width, laid
        // over the opaque face.
        QRadialGradient glow(QPointF(box.center().x(), box.top()), box.width() * 0.6);
        glow.setColorAt(0, QColor(59, 130, 246, 0x26));
        glow.setColorAt(1, QColor(59, 130, 246, 0));
        p.setBrush(glow);
        p.drawRoundedRect(box, 24, 24);
        GlassBorderPainter{24, {QColor::fromRgba(0x2EFFFFFF), QColor::fromRgba(0x17FFFFFF)}, 1}.paint(p, size());
    }

private:
    Kind m_kind;
};

// The card as it enters: faded, drawn a little smaller about its centre and
// lower. Qt renders a widget source, the whole card and its text, afresh on
// every frame; the picture is kept instead for as long as Qt's own cache
// shares it: Qt drops its copy when anything in the card asks for a repaint,
// and the picture is then drawn again.
class EntranceEffect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;
    // Takes the entrance's progress, from 0 to 1. The update asks for a repaint through the
    // effect, which leaves the kept picture valid.
    void setProgress(double t)
    {
        m_t = t;
        update();
    }

protected:
    // The card is drawn up to entranceRise lower than it stands, so the area to repaint grows at
    // the bottom. The sides need nothing, as the scale never exceeds 1 over that range.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, entranceRise); }
    void sourceChanged(ChangeFlags) override { m_picture = {}; }
    void draw(QPainter* painter) override
    {
        if (m_t <= 0)
            return; // not seen yet: the card is drawn from the next frame on
        // A detached pixmap is one nobody else shares. Qt's cache has then let go of its copy,
        // which means the content may have changed and the picture must be fetched again.
        if (m_picture.isNull() || m_picture.isDetached()) {
            m_picture = {}; // the old picture's memory goes before the new one is drawn
            m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_offset, NoPad);
        }
        // The device independent size is in the same units as the offset; pixel sizes would put
        // the centre wrong on a scaled display.
        const QPointF centre = QRectF(m_offset, m_picture.deviceIndependentSize()).center();
        const double scale = 0.96 + 0.04 * m_t;
        painter->save();
        painter->setOpacity(m_t);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Read from the last call up: move the card's centre to the origin, scale, then move it
        // back, lowered by what is left of the rise. At progress 0.5 the scale is 0.98, the drop
        // 12 px and the opacity one half.
        painter->translate(centre.x(), centre.y() + (1 - m_t) * entranceRise);
        painter->scale(scale, scale);
        painter->translate(-centre);
        painter->drawPixmap(m_offset, m_picture);
        painter->restore();
    }

private:
    double m_t = 0;
    QPixmap m_picture;
    QPoint m_offset;
};

// A one-line title cut to the width it has, again whenever that changes.
class ElidedTitle final : public platform::PlainLabel
{
public:
    using platform::PlainLabel::PlainLabel;
    // Keeps the whole text and shows as much as fits. Each cut starts from the kept text, so a
    // title that was shortened grows back when the label widens.
    void setFullText(const QString& text)
    {
        m_full = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        platform::PlainLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // The floor of 40 px leaves some of the title in the text even before the label has been
        // given a real width.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(40, width())));
        setProperty("fullText", m_full);
    }
    QString m_full;
};

} // namespace

// A question card anywhere in the list makes the note a question and answer one, which is why it
// gets a pass of its own. Otherwise the first card of a known type decides: supplement then item
// gives item, but choice then question gives qa. An empty list, or one with supplements only,
// gives qa as well.
NoteType noteTypeOf(const QList<NoteCard>& cards)
{
    for (const NoteCard& c : cards) {
        if (c.cardType == u"question"_s)
            return NoteType::qa;
    }
    for (const NoteCard& c : cards) {
        if (c.cardType == u"choice"_s)
            return NoteType::choice;
        if (c.cardType == u"fill_blank"_s)
            return NoteType::fillBlank;
        if (c.cardType == u"item"_s)
            return NoteType::item;
    }
    return NoteType::qa;
}

// The first card that is not a supplement, or the first supplement if there is nothing else. The
// result is empty only for an empty list.
std::optional<NoteCard> mainCardOf(const QList<NoteCard>& cards)
{
    for (const NoteCard& c : cards) {
        if (c.cardType != u"supplement"_s)
            return c;
    }
    if (cards.isEmpty())
        return std::nullopt;
    return cards.front();
}

// Builds the fixed frame only. The scroll area stays empty and the grade bar is in its starting
// state until buildReviewModal brings the first input.
ReviewModal::ReviewModal(ReviewModalActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_card(new GlassPanel(GlassPanel::Kind::modal, this))
    , m_entranceAnimation(new QVariantAnimation(this))
    , m_progressAnimation(new QVariantAnimation(this))
{
    setObjectName(u"reviewModal"_s);
    m_card->setObjectName(u"reviewModalCard"_s);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new platform::PlainLabel(u"复习"_s, m_card);
    title->setFont(appFont(20, 700));
    title->setStyleSheet(u"color: white;"_s);
    m_subtitle = new ElidedTitle(m_card);
    m_subtitle->setObjectName(u"noteTitle"_s);
    m_subtitle->setFont(appFont(13));
    m_subtitle->setStyleSheet(u"color: #94A3B8;"_s);
    m_subtitle->setMinimumWidth(40);
    // Ignored means the text's own width has no say in the layout, so a long title is cut instead
    // of pushing the counter and the close button out.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_counter = new QLabel(m_card);
    m_counter->setObjectName(u"counter"_s);
    m_counter->setTextFormat(Qt::RichText); // built from numbers only
    header->addWidget(m_counter, 0, Qt::AlignVCenter);
    header->addSpacing(14);
    header->addWidget(new IconButton([this] { m_actions.closeModal(); }, m_card), 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_progressBar = new ProgressBar(m_card);
    layout->addWidget(m_progressBar);

    m_scroll = new QScrollArea(m_card);
    m_scroll->setObjectName(u"modalBody"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        " QScrollBar:vertical { background: transparent; width: 8px; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.16); border-radius: 4px; min-height: 30px; }"
        " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    layout->addWidget(m_scroll, 1);

    m_hint = new platform::PlainLabel(u"先查看答案再评分"_s, m_card);
    m_hint->setObjectName(u"gradeHint"_s);
    m_hint->setFont(appFont(12));
    m_hint->setStyleSheet(u"color: #64748B;"_s);
    m_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hint);
    m_gradeBar = new GradeBar(
        false, std::nullopt, [this](int g) { m_actions.grade(g); }, false, m_card);
    layout->addWidget(m_gradeBar);

    m_entranceAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The progress is also kept in m_entrance, so that a resize in the middle of the entrance
    // places the card at the same stage.
    connect(m_entranceAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_entrance = v.toDouble();
        placeCard(m_entrance);
    });
    m_progressAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_progressAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { static_cast<ProgressBar*>(m_progressBar)->setValue(v.toDouble()); });
}

// Shrinks the page on the calling thread. A caller that already holds a picture from
// shrinkForBackdrop can go straight to setShrunkBackdrop with the page's size.
void ReviewModal::setBackdrop(const QImage& pageSnapshot)
{
    setShrunkBackdrop(shrinkForBackdrop(pageSnapshot), pageSnapshot.size());
}

QImage ReviewModal::shrinkForBackdrop(const QImage& pageSnapshot)
{
    // Divisor 6 and the further halving make a 1920x1080 page 160x90.
    return shrunkToBlur(pageSnapshot, 6);
}

void ReviewModal::setShrunkBackdrop(const QImage& small, QSize pageSize)
{
    // Scaling the blur back up to a whole window took 50 to 90 ms of the
    // frame the modal opens in: it is done on a worker, and the small picture
    // is drawn larger until it comes.
    m_smallBackdrop = small;
    // The old full picture is dropped at once, or paintEvent would go on preferring it to the new
    // small one.
    m_backdrop = {};
    // Every call takes a new number, even one with a null picture. If a second call comes while
    // the first is being scaled, the first result finds 1 against a current 2 and is thrown away.
    const quint64 ticket = ++m_backdropTicket;
    if (!m_smallBackdrop.isNull()) {
        platform::runThen(
            this,
            [small = m_smallBackdrop, size = pageSize] {
                return small.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            },
            [this, ticket](const QImage& full) {
                if (ticket != m_backdropTicket)
                    return;
                // The worker hands over a QImage and the pixmap is made only here, since pixmaps
                // belong to the GUI thread.
                m_backdrop = QPixmap::fromImage(full);
                update();
            },
            [](const AppException&) {}); // the small picture stays
    }
    update();
}

// Starts the entrance from the beginning. Bar and shown progress go back to 0, so that
// updateHeader at the end sees a difference and lets the bar run up to the real value.
void ReviewModal::playEntrance()
{
    m_shownProgress = 0;
    static_cast<ProgressBar*>(m_progressBar)->setValue(0);
    const int duration = platform::AnimationScale::scaled(entranceMs);
    m_entranceAnimation->stop();
    // When the animation scale leaves no duration, the card goes straight to its final state.
    if (duration <= 0) {
        m_entrance = 1;
        placeCard(1);
    } else {
        m_entranceAnimation->setDuration(duration);
        m_entranceAnimation->setStartValue(0.0);
        m_entranceAnimation->setEndValue(1.0);
        m_entranceAnimation->start();
    }
    updateHeader();
}

// Sets the card's final geometry and the state of its entrance effect for progress t. It is called
// for every animation step and every resize, so it has to give the same result when repeated.
void ReviewModal::placeCard(double t)
{
    const int w = qMin(maxCardWidth, width());
    // 88% of the height up to a fixed limit: a window 1000 px high allows 880, if the limit is not
    // lower.
    const int h = qMin(int(0.88 * height()), maxCardHeight);
    // The card stands where it ends; rise, fade and scale are drawn by its
    // effect, which goes once the entrance is over, so the live card is never
    // drawn off-screen.
    // Even an unchanged geometry set again makes the card's picture be drawn again.
    const QRect place((width() - w) / 2, (height() - h) / 2, w, h);
    if (m_card->geometry() != place)
        m_card->setGeometry(place);
    auto* effect = dynamic_cast<EntranceEffect*>(m_card->graphicsEffect());
    if (t >= 1) {
        if (effect)
            m_card->setGraphicsEffect(nullptr);
    } else {
        if (!effect) {
            effect = new EntranceEffect(m_card);
            m_card->setGraphicsEffect(effect);
        }
        // Resizing during the entrance comes through here as well and keeps the current stage of
        // the fade.
        effect->setProgress(t);
    }
}

void ReviewModal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard(m_entrance);
}

void ReviewModal::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Falls back from the full blur to the small one stretched, and then to a plain dark fill. The
    // translucent veil goes over whichever was drawn.
    if (!m_backdrop.isNull()) {
        p.drawPixmap(rect(), m_backdrop);
    } else if (!m_smallBackdrop.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), m_smallBackdrop);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    } else {
        p.fillRect(rect(), QColor(0xFF050914));
    }
    p.fillRect(rect(), QColor::fromRgba(0xB8030612));
}

// Clicks around the card do nothing: only the close button and Esc close it.
void ReviewModal::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void ReviewModal::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

// Brings the dialog to the given input. The comparisons with the old input must all be made before
// m_input is replaced; everything after that, including the helpers, reads the new one.
void ReviewModal::buildReviewModal(const ReviewModalInput& input)
{
    if (m_hasInput && input == m_input)
        return;
    // The grading flag is left out on purpose of the comparison: when only that changes, the grade
    // bar and the structured view are updated and no section is touched.
    const bool sameBody = m_hasInput && input.task == m_input.task && input.cards == m_input.cards
        && input.revealed == m_input.revealed && input.graded == m_input.graded && input.lastGrade == m_input.lastGrade
        && input.index == m_input.index && input.total == m_input.total;
    // A grade only adds or removes the banner: the sections stay as they are.
    const bool onlyGradeChanged = m_hasInput && m_body && input.task == m_input.task && input.cards == m_input.cards
        && input.revealed == m_input.revealed && input.index == m_input.index && input.total == m_input.total
        && !sameBody;
    // True only for a reveal seen on screen, with the same task and position going from hidden to
    // revealed. A card that arrives already revealed shows its highlight without a fade.
    m_revealing = m_hasInput && input.task == m_input.task && input.index == m_input.index && !m_input.revealed
        && input.revealed;
    m_input = input;
    m_hasInput = true;
    const bool isFsrs7 = input.task.algorithmType == fsrs7AlgorithmType;
    const bool canGrade = input.revealed && !input.graded && !input.grading;
    m_gradeBar->setState(canGrade, input.lastGrade, isFsrs7);
    m_hint->setVisible(!input.revealed);
    updateHeader();
    if (onlyGradeChanged) {
        auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
        // The old banner goes even if the card is still graded, because a different last grade
        // needs a different text. With no banner there, deleting null does nothing.
        delete m_body->findChild<QWidget*>(u"doneBanner"_s, Qt::FindDirectChildrenOnly);
        if (input.graded) {
            QWidget* banner = buildBanner(m_body);
            layout->insertWidget(0, banner);
            // A child added to a parent that is already visible stays hidden until it is shown.
            banner->show();
        }
    } else if (!sameBody) {
        rebuildBody();
        // rebuildBody has already given the structured view its state, so the call below is not
        // needed.
        return;
    }
    if (m_structured)
        m_structured->setState(input.revealed, isFsrs7, canGrade);
}

// Fills title, counter and progress bar from m_input. With index 2 of 5 the counter reads 3 / 5
// with 2 left; the bar stands at 2/5, or at 3/5 once the card is graded.
void ReviewModal::updateHeader()
{
    const ReviewModalInput& in = m_input;
    static_cast<ElidedTitle*>(m_subtitle)->setFullText(DesktopReviewPageState::plainTitle(in.task.noteTitle));
    m_subtitle->setToolTip({});
    const int left = in.total - in.index - 1;
    m_counter->setText(
        u"<span style=\"color:white; font-size:22px; font-weight:700;\">%1</span>"
        "<span style=\"color:#94A3B8; font-size:14px;\"> / %2&nbsp;&nbsp;剩余 %3</span>"_s.arg(in.index + 1)
            .arg(in.total)
            .arg(left));
    m_counter->setProperty("plainText",
                           QString::number(in.index + 1) + u" / "_s + QString::number(in.total) + u"  剩余 "_s
                               + QString::number(left));
    const double progress = in.total == 0 ? 0 : double(in.graded ? in.index + 1 : in.index) / in.total;
    m_targetProgress = progress;
    // m_shownProgress holds the value the bar is heading for, not where it is now, so further
    // calls with the same progress do not restart a running animation.
    if (progress != m_shownProgress) {
        const int duration = platform::AnimationScale::scaled(progressMs);
        m_progressAnimation->stop();
        if (duration <= 0) {
            static_cast<ProgressBar*>(m_progressBar)->setValue(progress);
        } else {
            m_progressAnimation->setDuration(duration);
            // Starting from what is on screen lets an interrupted animation carry on without a
            // jump.
            m_progressAnimation->setStartValue(static_cast<ProgressBar*>(m_progressBar)->value());
            m_progressAnimation->setEndValue(progress);
            m_progressAnimation->start();
        }
        m_shownProgress = progress;
    }
}

// Adds one section to the body and hands it the child. The parent is m_body, so that must already
// be the new body. With hidesAnswer the section is covered before the reveal and highlighted after
// it; without it, neither.
void ReviewModal::addSection(QVBoxLayout* into, const QString& title, quint32 colour, int glyph, int minHeight,
                             QWidget* child, bool hidesAnswer)
{
    // An answer section is covered until the reveal and highlighted after it.
    std::function<void()> onCoverTap;
    if (hidesAnswer && !m_input.revealed)
        onCoverTap = [this] { m_actions.reveal(); };
    into->addWidget(new ReviewSection(title, QColor::fromRgba(colour), ReviewGlyph(glyph), minHeight, child,
                                      hidesAnswer && m_input.revealed, m_revealing, std::move(onCoverTap), m_body));
}

QWidget* ReviewModal::buildBanner(QWidget* body)
{
    const ReviewModalInput& in = m_input;
    const bool isFsrs7 = in.task.algorithmType == fsrs7AlgorithmType;
    // The last card gets the closing texts: with a total of 5 that is index 4. The button calls
    // the same action either way.
    const bool last = in.index >= in.total - 1;
    auto* banner = new GlassPanel(GlassPanel::Kind::banner, body);
    banner->setObjectName(u"doneBanner"_s);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(18, 14, 14, 14);
    const int left = in.total - in.index - 1;
    auto* text = new platform::PlainLabel(last ? u"本轮复习完成"_s
                                               : u"已记录："_s + gradeLabel(in.lastGrade.value_or(0), isFsrs7)
                                                  + u" · 还剩 "_s + QString::number(left) + u" 个"_s,
                                          banner);
    text->setObjectName(u"doneText"_s);
    text->setFont(appFont(15, 600));
    text->setStyleSheet(u"color: #E0F2FE;"_s);
    row->addWidget(text, 1);
    row->addWidget(new GradientButton(
        last ? u"回到天空视图"_s : u"继续复习下一个"_s, [this] { m_actions.next(); }, std::nullopt, false, banner));
    return banner;
}

// Replaces everything in the scroll area with widgets built from m_input. The order matters: save
// the scroll position, bring the structured view to safety, retire the old body, build the new
// one, and only then install it.
void ReviewModal::rebuildBody()
{
    const ReviewModalInput& in = m_input;
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    // m_input is already the new one, so the old task is read from the properties left on the old
    // body.
    const bool sameTask = m_body && m_body->property("taskId").toString() == in.task.id.value_or(QString())
        && m_body->property("index").toInt() == in.index;
    // The position is part of the key, so a task that comes round again at another index gets a
    // new view: id a7 at index 2 gives structured-a7#2.
    const QString structuredKey = u"structured-"_s + in.task.id.value_or(QString()) + u'#' + QString::number(in.index);
    // The structured view outlives rebuilds while its task stays current.
    if (m_structured && m_structuredKey == structuredKey)
        m_structured->setParent(this);
    else if (m_structured)
        delete m_structured.data();

    auto* body = new QWidget;
    body->setProperty("taskId", in.task.id.value_or(QString()));
    body->setProperty("index", in.index);
    // Later: the body goes from inside its own clicks (the answer cover, the banner's button).
    platform::retireWidget(m_scroll->takeWidget());
    m_body = body;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 6, 4);
    layout->setSpacing(20);

    const bool isFsrs7 = in.task.algorithmType == fsrs7AlgorithmType;
    if (in.graded)
        layout->addWidget(buildBanner(body));

    // Collects the cards that pass the test and have some text, in their original order.
    auto nonBlank = [&in](auto pick) {
        QList<NoteCard> out;
        for (const NoteCard& c : in.cards) {
            if (!isBlank(c) && pick(c))
                out.append(c);
        }
        return out;
    };
    const QList<NoteCard> questions = nonBlank([](const NoteCard& c) { return c.cardType == u"question"_s; });
    // Everything but questions, so supplements are included. That is why a question and answer
    // note gets no supplement section of its own further down.
    const QList<NoteCard> answers = nonBlank([](const NoteCard& c) { return c.cardType != u"question"_s; });
    const QList<NoteCard> supplements = nonBlank([](const NoteCard& c) { return c.cardType == u"supplement"_s; });
    // Type and main card come from all the cards, blank ones too: a note whose question is blank
    // keeps its question section, with the grey placeholder in it.
    const NoteType type = noteTypeOf(in.cards);
    const std::optional<NoteCard> main = mainCardOf(in.cards);

    switch (type) {
    case NoteType::qa:
        addSection(layout, u"问题"_s, 0xFF93C5FD, int(ReviewGlyph::question), 120,
                   buildMarkdownColumn(questions, u"（该笔记还没有问题内容）"_s), false);
        addSection(layout, u"答案"_s, 0xFF67E8F9, int(ReviewGlyph::lightBulb), 180,
                   buildMarkdownColumn(answers, u"（该笔记还没有答案内容）"_s), true);
        break;
    case NoteType::item: {
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(12);
        if (main)
            v->addWidget(new MarkdownDark(main->answer, content));
        const QString hint = main ? readItemExtra(main->extra).hint : QString();
        if (!hint.isEmpty()) {
            auto* line = new platform::PlainLabel(u"提示："_s + hint, content);
            line->setObjectName(u"itemHint"_s);
            line->setWordWrap(true);
            line->setFont(appFont(14));
            line->setStyleSheet(u"color: #C4B5FD;"_s);
            v->addWidget(line);
        }
        addSection(layout, u"背诵内容"_s, 0xFFA78BFA, int(ReviewGlyph::openBook), 180, content, true);
        break;
    }
    case NoteType::choice:
    case NoteType::fillBlank: {
        auto* stem = new QWidget;
        auto* v = new QVBoxLayout(stem);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(14);
        if (main) {
            v->addWidget(new MarkdownDark(main->answer, stem));
            const bool canGrade = in.revealed && !in.graded && !in.grading;
            // A view kept from before only gets the new state, so whatever it holds itself
            // survives the rebuild. One that did not match was deleted above, which leaves the
            // guarded pointer null.
            if (m_structured && m_structuredKey == structuredKey) {
                m_structured->setState(in.revealed, isFsrs7, canGrade);
            } else {
                m_structured = new StructuredAnswerView(
                    *main, type, in.revealed, [this] { m_actions.reveal(); }, isFsrs7, canGrade,
                    [this](int g) { m_actions.grade(g); });
                m_structuredKey = structuredKey;
            }
            // The layout makes the stem its parent, which is how the check near the end tells a
            // view in use from one left over.
            v->addWidget(m_structured);
            m_structured->show(); // a change of parent hid it
        }
        addSection(layout, u"题目"_s, 0xFF93C5FD,
                   int(type == NoteType::choice ? ReviewGlyph::checklist : ReviewGlyph::notePen), 140, stem, false);
        QWidget* reveal = main ? buildStructuredAnswerReveal(*main, type)
                               : buildMarkdownColumn({}, u"（该笔记还没有内容）"_s);
        addSection(layout, u"答案"_s, 0xFF67E8F9, int(ReviewGlyph::lightBulb), 120, reveal, true);
        break;
    }
    }
    if (type != NoteType::qa && !supplements.isEmpty())
        addSection(layout, u"补充"_s, 0xFFC4B5FD, int(ReviewGlyph::notePlus), 80,
                   buildMarkdownColumn(supplements, u"（暂无补充内容）"_s), false);
    if (m_structured && m_structured->parent() == this)
        delete m_structured.data(); // the task changed its type under the view
    layout->addStretch(1);
    // The scroll area takes ownership of the body. Its layout has to be in place by now, as one
    // added after this call would leave the body invisible.
    m_scroll->setWidget(body);
    // Only the same task keeps its scroll position; a new one starts at the top. The value is set
    // after a delay because the scroll bar's range follows the new body's layout, and before that
    // the value could be cut to a shorter range.
    if (sameTask)
        QTimer::singleShot(0, m_scroll, [this, scrollValue] { m_scroll->verticalScrollBar()->setValue(scrollValue); });
}

} // namespace bw
