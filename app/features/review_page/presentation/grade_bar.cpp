/*
 * Shows the grades of the current set as a row of numbered buttons and reports a tap as the
 * grade's value. A tap does not highlight anything by itself: the owner hears of it through the
 * callback and passes the new selection back with setState(). That call updates the existing
 * buttons, and builds new ones only when the grade set changes.
 */
#include "app/features/review_page/presentation/grade_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/components/app_font.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_grades.h"
#include "platform/ui/tool_tip.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int cornerRadius = 14;
constexpr int stripInset = 12;
constexpr int stripHeight = 3;
// Used twice: as the distance a hovered button rises, and as extra widget height that keeps room
// for it.
constexpr int liftPixels = 3;
constexpr double disabledOpacity = 0.35;

// One grade: a colour strip, the key number and the label.
class RateButton final : public HoverButton
{
public:
    // The option is copied, so the button does not depend on the list it came from. The gradeValue
    // property is how GradeBar::setState() later finds out which grade a button stands for.
    RateButton(int number, const GradeOption& option, bool enabled, bool selected, std::function<void()> onTap,
               QWidget* parent)
        : HoverButton(std::move(onTap), parent)
        , m_number(number)
        , m_option(option)
        , m_selected(selected)
    {
        setObjectName(u"rateButton"_s);
        setProperty("number", number);
        setProperty("gradeValue", option.value);
        setFixedHeight(GradeBar::buttonHeight + liftPixels);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Hints show while the bar is disabled too.
        platform::ToolTip::attach(this, option.label + u" · "_s + option.hint);
        setState(enabled, selected);
    }

    // Changes the look in place, so the button and its hover state survive a change of selection.
    void setState(bool enabled, bool selected)
    {
        m_selected = selected;
        setActive(enabled);
        setProperty("selected", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so the whole button fades, including the glow of a
        // selected grade.
        if (!isActive())
            p.setOpacity(disabledOpacity);
        const double lift = isActive() ? liftPixels * hover() : 0;
        // The face rests at the bottom of the widget and rises with hover(): its top is at 3.5 for
        // 0 and at 0.5 for 1. The half pixels put the one-pixel border on whole pixels.
        const QRectF face(0.5, liftPixels - lift + 0.5, width() - 1.0, GradeBar::buttonHeight - 1.0);
        const QColor colour = QColor::fromRgba(m_option.color);
        QColor fill;
        QColor border;
        if (m_selected) {
            // Four filled shapes build the glow, from spread 1 at alpha 0.264 to spread 4 at alpha
            // 0.066. They overlap, so the colour is strongest near the face and fades outwards;
            // the shift by 2 lets it fall slightly downwards.
            for (int i = 4; i >= 1; --i) {
                QColor glow = colour;
                glow.setAlphaF(0.55f * 0.12f * float(i));
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                const double spread = 5 - i;
                p.drawRoundedRect(face.adjusted(-spread, -spread + 2, spread, spread + 2), cornerRadius + spread,
                                  cornerRadius + spread);
            }
            fill = colour;
            fill.setAlphaF(0.14f);
            border = colour;
        } else if (isActive() && hover() > 0) {
            // Blends from the resting colours, so there is no jump when hovering starts. At 0.5
            // the fill alpha is 13 + 9 = 22 and the border alpha 26 + 6 = 32.
            fill = QColor(255, 255, 255, 0x0D + int((0x1F - 0x0D) * hover()));
            border = QColor(255, 255, 255, 0x1A + int((0x26 - 0x1A) * hover()));
        } else {
            fill = QColor(255, 255, 255, 0x0D);
            border = QColor(255, 255, 255, 0x1A);
        }
        // Selected buttons get an opaque dark base, so the glow does not shine through.
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xFF0B1226));
            p.drawRoundedRect(face, cornerRadius, cornerRadius);
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(face, cornerRadius, cornerRadius);

        QPainterPath strip;
        const QRectF stripRect(face.left() + stripInset, face.top(), face.width() - 2 * stripInset, stripHeight);
        // The rounded shape starts 4 pixels above the strip and is cut to it, which leaves the
        // strip's top edge straight and rounds only its lower corners.
        strip.addRoundedRect(stripRect.adjusted(0, -4, 0, 0), 4, 4);
        QPainterPath clipTop;
        clipTop.addRect(stripRect);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(strip.intersected(clipTop));

        p.setPen(Qt::white);
        p.setFont(appFont(20, 700));
        p.drawText(QRectF(face.left(), face.top() + 8, face.width(), 26), Qt::AlignCenter, QString::number(m_number));
        p.setFont(appFont(11, 500));
        p.setPen(QColor(0xFFCBD5E1));
        // A label too long for the button is shortened with an ellipsis; the tooltip still carries
        // it in full.
        const QRectF labelRect(face.left() + 4, face.top() + 36, face.width() - 8, 18);
        p.drawText(labelRect, Qt::AlignCenter,
                   QFontMetrics(p.font()).elidedText(m_option.label, Qt::ElideRight, int(labelRect.width())));
    }

private:
    int m_number;
    GradeOption m_option;
    bool m_selected;
};

} // namespace

GradeBar::GradeBar(bool enabled, std::optional<int> selectedGrade, std::function<void(int)> onGrade, bool isFsrs7,
                   QWidget* parent)
    : QWidget(parent)
    , m_enabled(enabled)
    , m_selectedGrade(selectedGrade)
    , m_onGrade(std::move(onGrade))
    , m_isFsrs7(isFsrs7)
{
    setObjectName(u"gradeBar"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    rebuild();
}

// The fields are stored first because rebuild() creates its buttons from them, which is also why
// nothing is left to update after it.
void GradeBar::setState(bool enabled, std::optional<int> selectedGrade, bool isFsrs7)
{
    const bool setChanged = isFsrs7 != m_isFsrs7;
    m_enabled = enabled;
    m_selectedGrade = selectedGrade;
    m_isFsrs7 = isFsrs7;
    if (setChanged) {
        rebuild();
        return;
    }
    // With no grade selected the comparison is false for every button. RateButton has no Q_OBJECT
    // of its own, so the search goes by its base class; direct children of that base must
    // therefore all be RateButtons.
    for (auto* button : findChildren<RateButton*>(Qt::FindDirectChildrenOnly))
        button->setState(enabled, selectedGrade == button->property("gradeValue").toInt());
}

// Needs the QHBoxLayout that the constructor installs before calling this.
void GradeBar::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // A layout item taken out belongs to the caller and does not own its widget, so both are
    // deleted.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<GradeOption>& set = gradeSet(m_isFsrs7);
    for (qsizetype i = 0; i < set.size(); ++i) {
        const int value = set[i].value;
        // The number shown is the position counted from 1, while the tap reports the grade's own
        // value, which need not be the same. Equal stretch shares the width evenly.
        row->addWidget(new RateButton(
                           int(i + 1), set[i], m_enabled, m_selectedGrade == value,
                           [this, value] {
                               if (m_onGrade)
                                   m_onGrade(value);
                           },
                           this),
                       1);
    }
}

} // namespace bw
