#include "app/features/review_page/presentation/structured_answer_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/review_buttons.h"
#include "app/components/review_glyphs.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QColor green(0xFF34D399);
const QColor red(0xFFF87171);
const QColor blue(0xFF60A5FA);

// One option: "A." in bold and its text; blue when chosen, green when
// correct after the reveal, red when chosen and wrong.
class ChoiceTile final : public HoverButton
{
public:
    ChoiceTile(StructuredExtra::Option option, std::function<void()> onTap, QWidget* parent)
        : HoverButton(std::move(onTap), parent)
        , m_option(std::move(option))
    {
        setObjectName(u"choiceTile"_s);
        setProperty("optionKey", m_option.key);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    enum class Look { neutral, chosen, correct, wrong };
    void setLook(Look look)
    {
        m_look = look;
        setProperty("look", int(look));
        update();
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override
    {
        const QRect text = QFontMetrics(appFont(15))
                               .boundingRect(QRect(0, 0, qMax(40, w - textLeft() - 44), 10000), Qt::TextWordWrap,
                                             m_option.text);
        return qMax(46, text.height() + 24);
    }
    [[nodiscard]] QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border(255, 255, 255, 0x1A + int(0x14 * hover()));
        QColor fill(255, 255, 255, 0x0A + int(0x0A * hover()));
        std::optional<ReviewGlyph> glyph;
        QColor accent;
        switch (m_look) {
        case Look::neutral:
            break;
        case Look::chosen:
            accent = blue;
            break;
        case Look::correct:
            accent = green;
            glyph = ReviewGlyph::check;
            break;
        case Look::wrong:
            accent = red;
            glyph = ReviewGlyph::cross;
            break;
        }
        if (m_look != Look::neutral) {
            border = accent;
            fill = accent;
            fill.setAlpha(0x24);
        }
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 12, 12);
        p.setFont(appFont(15, 700));
        p.setPen(m_look == Look::neutral ? QColor(0xFFE2E8F0) : accent);
        p.drawText(QRectF(14, 0, textLeft() - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, m_option.key + u"."_s);
        p.setFont(appFont(15));
        p.setPen(QColor(0xFFF1F5F9));
        p.drawText(QRectF(textLeft(), 12, width() - textLeft() - 44, height() - 24),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_option.text);
        if (glyph)
            paintReviewGlyph(p, *glyph, QRectF(width() - 32, height() / 2.0 - 9, 18, 18), accent);
    }

private:
    [[nodiscard]] int textLeft() const
    {
        return 14 + QFontMetrics(appFont(15, 700)).horizontalAdvance(m_option.key + u"."_s) + 8;
    }

    StructuredExtra::Option m_option;
    Look m_look = Look::neutral;
};

// A text button of the structured view ("显示答案", "应用").
class TextButton final : public HoverButton
{
public:
    TextButton(const QString& label, std::optional<ReviewGlyph> glyph, QColor colour, std::function<void()> onTap,
               QWidget* parent)
        : HoverButton(std::move(onTap), parent)
        , m_label(label)
        , m_glyph(glyph)
        , m_colour(colour)
    {
        setFixedSize(sizeHint());
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        return {QFontMetrics(appFont(13, 600)).horizontalAdvance(m_label) + (m_glyph ? 22 : 0) + 20, 32};
    }
    [[nodiscard]] const QString& label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isActive())
            p.setOpacity(0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(0x14 * hover())));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        double x = 10;
        if (m_glyph) {
            paintReviewGlyph(p, *m_glyph, QRectF(x, 8, 16, 16), m_colour);
            x += 22;
        }
        p.setFont(appFont(13, 600));
        p.setPen(m_colour);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }

private:
    QString m_label;
    std::optional<ReviewGlyph> m_glyph;
    QColor m_colour;
};

// The verdict's glyph beside its line.
class GlyphView final : public QWidget
{
public:
    GlyphView(ReviewGlyph glyph, QColor colour, QWidget* parent)
        : QWidget(parent)
        , m_glyph(glyph)
        , m_colour(colour)
    {
        setFixedSize(18, 18);
    }
    void set(ReviewGlyph glyph, QColor colour)
    {
        m_glyph = glyph;
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintReviewGlyph(p, m_glyph, QRectF(rect()), m_colour);
    }

private:
    ReviewGlyph m_glyph;
    QColor m_colour;
};

QString colourName(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

StructuredAnswerView::StructuredAnswerView(const NoteCard& card, NoteType noteType, bool revealed,
                                           std::function<void()> onReveal, bool isFsrs7, bool canGrade,
                                           std::function<void(int)> onGrade, QWidget* parent)
    : QWidget(parent)
    , m_extra(StructuredExtra::read(card.extra))
    , m_noteType(noteType)
    , m_revealed(revealed)
    , m_onReveal(std::move(onReveal))
    , m_isFsrs7(isFsrs7)
    , m_canGrade(canGrade)
    , m_onGrade(std::move(onGrade))
{
    setObjectName(u"structuredAnswer"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_noteType == NoteType::choice) {
        layout->setSpacing(8);
        for (const StructuredExtra::Option& option : m_extra.options) {
            auto* tile = new ChoiceTile(
                option, [this, key = option.key] { select(key); }, this);
            m_tiles.append(tile);
            layout->addWidget(tile);
        }
    } else {
        layout->setSpacing(10);
        for (int i = 0; i < m_extra.blankEntries; ++i) {
            auto* input = new QLineEdit(this);
            input->setObjectName(u"blankInput"_s);
            input->setPlaceholderText(u"输入答案"_s);
            input->setFont(appFont(15));
            input->setStyleSheet(u"QLineEdit { color: #F1F5F9; background: rgba(255,255,255,0.06); border: 1px solid "
                                 u"rgba(255,255,255,0.14);"
                                 " border-radius: 10px; padding: 7px 10px; }"
                                 " QLineEdit:focus { border-color: #60A5FA; }"
                                 " QLineEdit[readOnly=\"true\"] { color: #CBD5E1; }"_s);
            connect(input, &QLineEdit::textChanged, this, [this] { refresh(); });
            m_inputs.append(input);
        }
        // Rows for the map entries only, numbered among themselves.
        for (qsizetype i = 0; i < m_extra.blanks.size(); ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* label = new platform::PlainLabel(u"第"_s + QString::number(i + 1) + u"空"_s, this);
            label->setFixedWidth(48);
            label->setFont(appFont(13, 500));
            label->setStyleSheet(u"color: #94A3B8;"_s);
            row->addWidget(label);
            row->addWidget(m_inputs[i], 1);
            layout->addLayout(row);
        }
        for (qsizetype i = m_extra.blanks.size(); i < m_inputs.size(); ++i)
            m_inputs[i]->hide();
    }

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 4, 0, 0);
    m_suggestion = new QWidget(this);
    auto* line = new QHBoxLayout(m_suggestion);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* glyph = new GlyphView(ReviewGlyph::checkCircle, green, m_suggestion);
    glyph->setObjectName(u"suggestionGlyph"_s);
    m_suggestionText = new platform::PlainLabel(m_suggestion);
    m_suggestionText->setObjectName(u"suggestionText"_s);
    m_suggestionText->setFont(appFont(13, 600));
    m_apply = new TextButton(
        u"应用"_s, std::nullopt, QColor(0xFF93C5FD),
        [this] {
            if (const std::optional<int> grade = suggestedGrade(verdict(), m_isFsrs7); grade && m_onGrade)
                m_onGrade(*grade);
        },
        m_suggestion);
    m_apply->setObjectName(u"applyButton"_s);
    line->addWidget(glyph);
    line->addWidget(m_suggestionText);
    line->addWidget(m_apply);
    line->addStretch(1);
    footer->addWidget(m_suggestion, 1);
    m_revealButton = new TextButton(
        u"显示答案"_s, ReviewGlyph::eye, QColor(0xFF67E8F9),
        [this] {
            if (m_onReveal)
                m_onReveal();
        },
        this);
    m_revealButton->setObjectName(u"revealButton"_s);
    footer->addWidget(m_revealButton, 0, Qt::AlignRight);
    layout->addLayout(footer);
    refresh();
}

void StructuredAnswerView::setState(bool revealed, bool isFsrs7, bool canGrade)
{
    m_revealed = revealed;
    m_isFsrs7 = isFsrs7;
    m_canGrade = canGrade;
    refresh();
}

Verdict StructuredAnswerView::verdict() const
{
    if (m_noteType == NoteType::choice)
        return isCorrect(m_extra, m_selectedKey);
    QStringList texts;
    for (QLineEdit* input : m_inputs)
        texts << input->text();
    return isCorrect(m_extra, texts);
}

void StructuredAnswerView::select(const QString& key)
{
    if (m_revealed)
        return;
    m_selectedKey = key;
    refresh();
}

void StructuredAnswerView::refresh()
{
    for (QWidget* w : m_tiles) {
        auto* tile = static_cast<ChoiceTile*>(w);
        const QString key = tile->property("optionKey").toString();
        tile->setActive(!m_revealed);
        ChoiceTile::Look look = ChoiceTile::Look::neutral;
        if (!m_revealed) {
            if (m_selectedKey == key)
                look = ChoiceTile::Look::chosen;
        } else if (m_extra.isCorrectKey(key)) {
            look = ChoiceTile::Look::correct;
        } else if (m_selectedKey == key) {
            look = ChoiceTile::Look::wrong;
        }
        tile->setLook(look);
    }
    for (QLineEdit* input : m_inputs) {
        input->setReadOnly(m_revealed);
        input->setFocusPolicy(m_revealed ? Qt::NoFocus : Qt::ClickFocus);
        input->style()->unpolish(input);
        input->style()->polish(input);
    }
    m_revealButton->setVisible(!m_revealed);
    const Verdict v = verdict();
    const bool showLine = m_revealed && v != Verdict::none;
    m_suggestion->setVisible(showLine);
    if (showLine) {
        const QColor colour = v == Verdict::correct ? green : red;
        m_suggestion->findChild<GlyphView*>()->set(
            v == Verdict::correct ? ReviewGlyph::checkCircle : ReviewGlyph::error, colour);
        m_suggestionText->setText(suggestionText(v, m_isFsrs7));
        m_suggestionText->setStyleSheet(u"color: "_s + colourName(colour) + u";"_s);
        m_apply->setActive(m_canGrade);
    }
}

QWidget* buildStructuredAnswerReveal(const NoteCard& card, NoteType noteType, QWidget* parent)
{
    const StructuredExtra extra = StructuredExtra::read(card.extra);
    auto* view = new QWidget(parent);
    view->setObjectName(u"structuredReveal"_s);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto addLine = [view, layout](const QString& text, const QColor& colour, const char* name) {
        auto* line = new platform::PlainLabel(text, view);
        line->setObjectName(QString::fromLatin1(name));
        line->setWordWrap(true);
        line->setFont(appFont(15));
        line->setStyleSheet(u"color: "_s + colourName(colour) + u";"_s);
        layout->addWidget(line);
        return line;
    };
    if (noteType == NoteType::choice) {
        for (const StructuredExtra::Option& option : extra.options) {
            const bool correct = extra.isCorrectKey(option.key);
            addLine(option.key + u". "_s + option.text + (correct ? u"  ✓"_s : QString()),
                    correct ? green : QColor(0xFF94A3B8), correct ? "correctOption" : "otherOption");
        }
        if (extra.analysis && !extra.analysis->trimmed().isEmpty()) {
            layout->addSpacing(2);
            addLine(u"解析："_s + *extra.analysis, QColor(0xFFCBD5E1), "analysis");
        }
    } else {
        for (const StructuredExtra::Blank& blank : extra.blanks)
            addLine(u"第 "_s + QString::number(blank.position) + u" 空："_s + blank.firstAnswer.value_or(QString()),
                    green, "blankAnswer");
    }
    return view;
}

} // namespace bw
