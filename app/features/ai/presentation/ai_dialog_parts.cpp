/*
 * Builds the pieces of the generation dialog: small factories for labels, buttons and scroll
 * areas, and widgets for choices, picked files, failed files, questions and the
 * missing-configuration notice. The factories set the styles, while the card and box widgets draw
 * their own frames in paintEvent, mostly through fillRounded. User actions leave as signals, or as
 * an answer to the overlay host for the notice. Long names and texts go through AiElidedText,
 * which wraps and cuts them to a number of lines.
 */
#include "app/features/ai/presentation/ai_dialog_parts.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/components/glass_border_painter.h"
#include "app/components/spinner.h"
#include "app/features/ai/domain/ai_state.h"
#include "app/features/ai/presentation/ai_dialog_texts.h"
#include "app/features/ai/presentation/ai_generate_dialog.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace texts = ai_dialog_texts;

namespace {

constexpr int hoverMs = 200;
const QColor accent(0x60, 0xA5, 0xFA);

// The box is drawn half a pixel inside its edge because a pen is centred on its path: for a box
// from 0 to 100 the path runs from 0.5 to 99.5, and the 1 pixel line fills 0 to 1 and 99 to 100. A
// border with zero alpha means no pen.
void fillRounded(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const QColor& border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Sets the height of a scroll area whenever its width changes.
class HeightFit final : public QObject
{
public:
    // The scroll area is the parent, so this object is deleted with it. The content must already
    // be set, since the first fit reads it at once.
    HeightFit(QScrollArea* scroll, int most)
        : QObject(scroll)
        , m_scroll(scroll)
        , m_most(most)
    {
        scroll->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        // The event is only observed; returning false lets the scroll area handle its own resize.
        return false;
    }

private:
    // Takes the content's height at the inner width, adds the frame and stops at the limit. With a
    // limit of 300 and no frame, content of 180 gives 180, while content of 420 gives 300 and
    // scrolls.
    void fit()
    {
        const QWidget* content = m_scroll->widget();
        const int frame = 2 * m_scroll->frameWidth();
        const int width = m_scroll->width() - frame;
        const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int height = std::min(m_most, wanted + frame);
        // Setting the height sends another Resize event through this filter, so an unchanged
        // height is left alone and the exchange comes to rest.
        if (m_scroll->minimumHeight() != height || m_scroll->maximumHeight() != height)
            m_scroll->setFixedHeight(height);
    }

    QScrollArea* m_scroll;
    int m_most;
};

} // namespace

// The parent must not be null: its pixel ratio decides the resolution of the pixmap, while the
// label itself is sized in logical pixels.
QLabel* aiIconLabel(AppIcon icon, int size, QColor colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(AppIcons::pixmap(icon, size, colour, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    // A style sheet without a selector on a parent reaches its children too. Without this line the
    // icon would paint the parent's background a second time, as on the badge of AiChoiceCard.
    label->setStyleSheet(u"background: transparent;"_s);
    return label;
}

// Another declaration is appended to the style, so the text passed in must end with a semicolon.
QLabel* aiTextLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new platform::PlainLabel(text, parent);
    label->setStyleSheet(style + u" background: transparent;"_s);
    return label;
}

QPushButton* aiButton(const QString& text, const QString& name, const QString& style, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

// The scroll area takes ownership of the content. The content is resized with the viewport and
// there is no horizontal bar, so it has to wrap or shorten its text to fit the width.
QScrollArea* aiScrollArea(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"
                          "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 0; }"
                          "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    // The sheet is bound to this object name so that it styles the viewport alone and not the
    // widgets inside it.
    scroll->viewport()->setObjectName(u"scrollViewport"_s);
    scroll->viewport()->setStyleSheet(u"#scrollViewport { background: transparent; }"_s);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    return scroll;
}

// Call it after the content is set, as aiScrollArea does. The new object needs no owner here
// because it makes itself a child of the scroll area.
void aiFitToContent(QScrollArea* scroll, int most)
{
    new HeightFit(scroll, most);
}

// Installs a layout on the button, so the button must not have one yet. The button owns the
// spinner, and its text is left as it is.
Spinner* aiAddSpinner(QPushButton* b)
{
    auto* spinner = new Spinner(18, Qt::white, b);
    auto* layout = new QHBoxLayout(b);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

QString aiPrimaryButtonStyle()
{
    return u"QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3b82f6, stop:1 #6366f1);"
           " color: white; border: none; border-radius: 12px; font-size: 15px; font-weight: 600; padding: 10px 18px; }"
           "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4f8ff7, stop:1 #7477f3); }"_s;
}

// The padding is 9px plus a 1px border, which matches the 10px padding of the borderless primary
// button.
QString aiSecondaryButtonStyle()
{
    return u"QPushButton { background: rgba(255,255,255,0.06); color: #e5e7eb; border: 1px solid "
           u"rgba(255,255,255,0.18);"
           " border-radius: 12px; font-size: 14px; padding: 9px 18px; }"
           "QPushButton:hover { background: rgba(255,255,255,0.12); }"_s;
}

// The comparison is exact, so any value but "easy" and "hard", including an empty one or "Hard",
// shows as medium.
std::pair<QString, QColor> aiDifficultyBadge(const QString& difficulty)
{
    if (difficulty == u"easy"_s)
        return {texts::easy, QColor(0x22, 0xC5, 0x5E)};
    if (difficulty == u"hard"_s)
        return {texts::hard, QColor(0xF5, 0x9E, 0x0B)};
    return {texts::medium, QColor(0x3B, 0x82, 0xF6)};
}

// The stretches above and below keep the content centred when the card grows past its minimum
// height. The hover animation only supplies a number from 0 to 1; each change asks for a repaint,
// and paintEvent turns the number into colours.
AiChoiceCard::AiChoiceCard(AppIcon icon, QColor colour, const QString& title, const QString& line1,
                           const QString& line2, QWidget* parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(130);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(6);
    column->addStretch();
    auto* badge = new QWidget(this);
    badge->setFixedSize(40, 40);
    QColor tint = colour;
    tint.setAlphaF(0.18);
    // HexArgb keeps the alpha in the colour name. For the colour #60a5fa an alpha of 0.18 gives
    // #2e60a5fa; the plain name would drop it and make the badge opaque.
    badge->setStyleSheet(u"background: %1; border-radius: 12px;"_s.arg(tint.name(QColor::HexArgb)));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(aiIconLabel(icon, 22, colour, badge), 0, Qt::AlignCenter);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(aiTextLabel(title, u"color: white; font-size: 16px; font-weight: 600;"_s, this), 0,
                      Qt::AlignHCenter);
    auto* lines = aiTextLabel(line1 + u"\n"_s + line2, u"color: #9ca3af; font-size: 12px;"_s, this);
    lines->setAlignment(Qt::AlignHCenter);
    column->addWidget(lines, 0, Qt::AlignHCenter);
    column->addStretch();
    m_hover.setStartValue(0.0);
    m_hover.setEndValue(1.0);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void AiChoiceCard::enterEvent(QEnterEvent*)
{
    m_hover.stop();
    m_hover.setDirection(QAbstractAnimation::Forward);
    // A scaled time of 0 becomes 1 ms, so the animation still has a length over which to reach its
    // end value.
    m_hover.setDuration(std::max(1, platform::AnimationScale::scaled(hoverMs)));
    m_hover.start();
}

// Leaving plays the same animation backwards, from 1 to 0, so both ways share one set of values.
void AiChoiceCard::leaveEvent(QEvent*)
{
    m_hover.stop();
    m_hover.setDirection(QAbstractAnimation::Backward);
    m_hover.setDuration(std::max(1, platform::AnimationScale::scaled(hoverMs)));
    m_hover.start();
}

// The widget that received the press also receives the release, even outside its bounds. Checking
// the position lets the user drag off the card to call the click off.
void AiChoiceCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void AiChoiceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Falls back to 0, the resting look, as long as the animation has no value to give.
    const double t = m_hover.state() == QAbstractAnimation::Running || m_hover.currentValue().isValid()
        ? m_hover.currentValue().toDouble()
        : 0.0;
    QColor fill = QColor(255, 255, 255);
    // The fill goes from 0.04 to 0.09 and the border from 0.15 to 0.70; halfway, at t = 0.5, they
    // are 0.065 and 0.425.
    fill.setAlphaF(0.04 + 0.05 * t);
    QColor border = m_colour;
    border.setAlphaF(0.15 + 0.55 * t);
    fillRounded(painter, rect(), 16, fill, border);
}

// Sets up just the empty column; the content comes with the first call of setFiles.
AiFileArea::AiFileArea(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"fileArea"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, false);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(8);
}

// Rebuilds the whole content on each call: first the old widgets go, then comes either the
// invitation to pick files or the list with its button.
void AiFileArea::setFiles(bool isImage, const QList<AiPickedFile>& files)
{
    // takeAt hands the layout item over, so it is deleted here; spacers have no widget. The
    // widgets are deleted later because the call may come from a click on the "pick again" button,
    // which is one of them and must outlive its own signal.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (files.isEmpty()) {
        m_column->addStretch();
        m_column->addWidget(aiIconLabel(isImage ? AppIcon::image : AppIcon::document, 36, accent, this), 0,
                            Qt::AlignHCenter);
        m_column->addSpacing(6);
        m_column->addWidget(aiTextLabel(isImage ? texts::pickImages : texts::pickDocuments,
                                        u"color: #e5e7eb; font-size: 14px;"_s, this),
                            0, Qt::AlignHCenter);
        m_column->addWidget(aiTextLabel(texts::supported, u"color: #6b7280; font-size: 12px;"_s, this), 0,
                            Qt::AlignHCenter);
        m_column->addStretch();
        return;
    }
    // Only the rows scroll: the frame and "重新选择" stay in view.
    auto* list = new QWidget;
    list->setObjectName(u"fileList"_s);
    // The rows take no mouse input, so a click on them passes to what lies beneath and on up to
    // this area, where it opens the picker like a click on the frame.
    list->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const AiPickedFile& file : files) {
        auto* row = new QWidget(list);
        row->setObjectName(u"fileRow"_s);
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(u"#fileRow { background: rgba(255,255,255,0.05); border-radius: 10px; }"_s);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(10);
        layout->addWidget(aiIconLabel(isImage ? AppIcon::image : AppIcon::document, 18, accent, row));
        // The name gets the spare width and is cut to one line, so a long one cannot push the size
        // out of the row.
        auto* name = new AiElidedText(file.name, 1, QColor(0xE5, 0xE7, 0xEB), row);
        name->setObjectName(u"fileName"_s);
        layout->addWidget(name, 1, Qt::AlignVCenter);
        auto* size = aiTextLabel(formatFileSize(file.size), u"color: #9ca3af; font-size: 12px;"_s, row);
        size->setObjectName(u"fileSize"_s);
        layout->addWidget(size);
        rows->addWidget(row);
    }
    // Takes up the spare height so that a few rows stay together at the top.
    rows->addStretch();
    auto* scroll = aiScrollArea(list, this);
    scroll->setObjectName(u"fileScroll"_s);
    m_column->addWidget(scroll, 1);
    auto* again = new QPushButton(texts::pickAgain, this);
    again->setObjectName(u"pickAgain"_s);
    again->setCursor(Qt::PointingHandCursor);
    again->setStyleSheet(aiSecondaryButtonStyle());
    // The button handles its own mouse events, so one click gives one pickRequested and does not
    // reach mouseReleaseEvent below as well.
    connect(again, &QPushButton::clicked, this, &AiFileArea::pickRequested);
    m_column->addWidget(again, 0, Qt::AlignHCenter);
}

void AiFileArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pickRequested();
}

void AiFileArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 8));
    QPen pen(QColor(255, 255, 255, 60), 1.2, Qt::DashLine);
    painter.setPen(pen);
    // The pen is 1.2 wide and reaches 0.6 beyond its path, so an inset of 1 keeps the dashed line
    // whole inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
}

AiElidedText::AiElidedText(const QString& text, int maxLines, QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_maxLines(maxLines)
    , m_colour(colour)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Splits the text into at most m_maxLines lines for a width. heightForWidth and paintEvent both
// use it with the current font, so the measured height and the drawn lines agree at the same
// width.
QStringList AiElidedText::lines(int width) const
{
    QStringList out;
    if (width <= 0)
        return out;
    QTextLayout layout(m_text, font());
    QTextOption option;
    // Breaks between words where it can and inside a word where it must, so an unbroken address
    // still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last permitted line takes the entire remaining text instead of its own share, and
        // elidedText shortens it only if it is too wide. With a limit of 4 this happens once 3
        // lines are stored; with a limit of 1, on the first.
        if (out.size() == m_maxLines - 1) {
            const QString rest = m_text.mid(line.textStart()).simplified();
            out << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// Counts only lines that fit in full: a height of 50 with a line spacing of 20 gives 2.
QStringList AiElidedText::shownLines() const
{
    return lines(width()).mid(0, height() / fontMetrics().lineSpacing());
}

// Never less than one line, so an empty text keeps its row height.
int AiElidedText::heightForWidth(int width) const
{
    return std::max<qsizetype>(1, lines(width).size()) * fontMetrics().lineSpacing();
}

QSize AiElidedText::sizeHint() const
{
    return QSize(200, heightForWidth(200));
}

void AiElidedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour);
    // drawText takes the baseline, not the top. With an ascent of 12 and a spacing of 16 the lines
    // are drawn at 12, 28 and 44.
    int y = fontMetrics().ascent();
    for (const QString& line : lines(width())) {
        painter.drawText(0, y, line);
        y += fontMetrics().lineSpacing();
    }
}

// Lists the files in the order given. A name is cut to one line, but its reason wraps in full,
// since it tells the user what went wrong.
AiFailedFilesBox::AiFailedFilesBox(const QList<AiFailedFile>& files, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"failedFiles"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(aiIconLabel(AppIcon::alert, 16, QColor(0xF8, 0x71, 0x71), this), 0, Qt::AlignTop);
    auto* title = aiTextLabel(texts::failedFiles.arg(files.size()),
                              u"color: #fecaca; font-size: 13px; font-weight: 600;"_s, this);
    title->setObjectName(u"failedFilesTitle"_s);
    head->addWidget(title, 1);
    column->addLayout(head);
    for (const AiFailedFile& file : files) {
        auto* name = new AiElidedText(file.fileName, 1, QColor(0xE5, 0xE7, 0xEB), this);
        name->setObjectName(u"failedFileName"_s);
        // font() gives a copy, so the changes take effect only through setFont below.
        QFont bold = name->font();
        bold.setPixelSize(13);
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        column->addWidget(name);
        auto* reason = aiTextLabel(file.reason, u"color: #fca5a5; font-size: 12px;"_s, this);
        reason->setObjectName(u"failedFileReason"_s);
        reason->setWordWrap(true);
        column->addWidget(reason);
    }
}

void AiFailedFilesBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    fillRounded(painter, rect(), 12, QColor(0xF8, 0x71, 0x71, 20), QColor(0xF8, 0x71, 0x71, 90));
}

namespace {
constexpr int questionMaxLines = 4;
} // namespace

// Takes the selection from the pair when it is built, and the mark, its object name and the frame
// follow from it. A click only emits clicked and does not change the look.
AiQuestionCard::AiQuestionCard(const QaPair& pair, QWidget* parent)
    : QWidget(parent)
    , m_isSelected(pair.selected)
{
    setObjectName(u"questionCard"_s);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* mark = new QLabel(this);
    // The two object names let the state of the mark be told without looking at its pixels.
    mark->setObjectName(m_isSelected ? u"markSelected"_s : u"markEmpty"_s);
    mark->setFixedSize(20, 20);
    mark->setStyleSheet(m_isSelected ? u"background: #3b82f6; border-radius: 10px;"_s
                                     : u"background: transparent; border: 1.5px solid #6b7280; border-radius: 10px;"_s);
    if (m_isSelected)
        mark->setPixmap(AppIcons::pixmap(AppIcon::check, 20, Qt::white, devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    // Builds one row with a tag before its text. The fixed tag width makes question and answer
    // start at the same place, and the returned layout has no owner until addLayout takes it.
    auto line = [this](const QString& tag, QColor tagColour, QWidget* body) {
        auto* l = new QHBoxLayout;
        l->setSpacing(8);
        auto* t = aiTextLabel(tag, u"color: %1; font-size: 12px; font-weight: 700;"_s.arg(tagColour.name()), this);
        t->setFixedWidth(16);
        l->addWidget(t, 0, Qt::AlignTop);
        l->addWidget(body, 1);
        return l;
    };
    // Wrapped anywhere and cut with an ellipsis: a long unbroken line (an
    // address, a formula) would otherwise run past the card's edge.
    auto* question = new AiElidedText(pair.question, questionMaxLines, Qt::white, this);
    question->setObjectName(u"questionText"_s);
    QFont heading = question->font();
    heading.setPixelSize(14);
    heading.setWeight(QFont::DemiBold);
    // Wrapping and height are measured with the widget's font, so it has to be set on the widget
    // itself and not only while painting.
    question->setFont(heading);
    column->addLayout(line(texts::question, accent, question));
    // The widget is a child of the card from the start. When it is not put into the layout it must
    // be hidden, or it would appear unplaced over the card's corner.
    auto* answer = new AiElidedText(pair.answer, 3, QColor(0xC7, 0xCD, 0xD6), this);
    answer->setObjectName(u"answerText"_s);
    QFont small = answer->font();
    small.setPixelSize(13);
    answer->setFont(small);
    // Choice and fill-in items carry no answer text; an empty "答" row would look broken.
    if (pair.answer.trimmed().isEmpty())
        answer->hide();
    else
        column->addLayout(line(texts::answer, QColor(0x34, 0xD3, 0x99), answer));
    row->addLayout(column, 1);

    const auto [badgeText, badgeColour] = aiDifficultyBadge(pair.difficulty);
    QColor tint = badgeColour;
    tint.setAlphaF(0.18);
    auto* badge = aiTextLabel(
        badgeText,
        u"color: %1; font-size: 11px; font-weight: 600; padding: 2px 8px;"
        " border-radius: 9px; background: %2;"_s.arg(badgeColour.name(), tint.name(QColor::HexArgb)),
        this);
    badge->setObjectName(u"difficultyBadge"_s);
    row->addWidget(badge, 0, Qt::AlignTop);
}

void AiQuestionCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void AiQuestionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Selected cards get a blue tint and a stronger border, the others a faint white.
    QColor fill = m_isSelected ? QColor(0x3B, 0x82, 0xF6, 26) : QColor(255, 255, 255, 10);
    QColor border = m_isSelected ? QColor(0x60, 0xA5, 0xFA, 140) : QColor(255, 255, 255, 30);
    fillRounded(painter, rect(), 14, fill, border);
}

// Asks whether to go to the settings and reports the choice through the overlay host: false for
// cancel, true for settings. It does not open the settings itself; that is left to whoever
// receives the answer.
AiConfigMissingDialog::AiConfigMissingDialog(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"aiConfigMissingDialog"_s);
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(aiIconLabel(AppIcon::alert, 22, QColor(0xF5, 0x9E, 0x0B), this));
    titleRow->addWidget(
        aiTextLabel(texts::configMissingTitle, u"color: white; font-size: 17px; font-weight: 600;"_s, this), 1);
    column->addLayout(titleRow);
    auto* text = aiTextLabel(texts::configMissingText, u"color: #c7cdd6; font-size: 13px;"_s, this);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(texts::cancel, this);
    cancel->setObjectName(u"configCancel"_s);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(aiSecondaryButtonStyle());
    connect(cancel, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, false); });
    buttons->addWidget(cancel);
    auto* settings = new QPushButton(texts::openSettings, this);
    settings->setObjectName(u"configOpenSettings"_s);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setStyleSheet(aiPrimaryButtonStyle());
    connect(settings, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, true); });
    buttons->addWidget(settings);
    column->addLayout(buttons);
}

// The wrapped text makes the height depend on the width, so the layout is asked for its height at
// exactly the fixed width. The 400 here must stay equal to the one in the constructor.
QSize AiConfigMissingDialog::sizeHint() const
{
    return QSize(400, layout()->totalHeightForWidth(400));
}

void AiConfigMissingDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The transparent border switches off the pen in fillRounded, because the glass border is
    // painted over the fill next. Both use a radius of 20 so that the corners meet.
    fillRounded(painter, rect(), 20, QColor(0x1B, 0x22, 0x36), Qt::transparent);
    GlassBorderPainter{20, GlassBorderPainter::defaultColors(), 1.0}.paint(painter, size());
}

} // namespace bw
