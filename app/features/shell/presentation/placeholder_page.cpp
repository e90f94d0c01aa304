/*
 * Builds a static, vertically centred column from a painted plate and two text labels. The title
 * is fixed at construction, and nothing on the page reacts to input.
 */
#include "app/features/shell/presentation/placeholder_page.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/features/shell/presentation/shell_texts.h"
#include "platform/ui/plain_label.h"

namespace bw {

namespace {

constexpr int plateSize = 72;

class ConstructionPlate final : public QWidget
{
public:
    explicit ConstructionPlate(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(plateSize, plateSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.setBrush(QColor(96, 165, 250, 30));
        // The half-pixel inset keeps the 1 px outline, which is centred on the path, inside the 72
        // px widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Centred on the plate: 22 + 28 + 22 = 72.
        AppIcons::paint(p, AppIcon::construction, QRectF(22, 22, 28, 28), QColor::fromRgba(0xFF93C5FD));
    }
};

} // namespace

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new ConstructionPlate(this), 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    // Only the label carries the suffix; title() still returns the text as it was passed in.
    auto* heading = new platform::PlainLabel(title + shellText::underConstruction, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600; color: #e8ecf5;"));
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* line = new platform::PlainLabel(shellText::comingLater, this);
    line->setStyleSheet(QStringLiteral("font-size: 13px; color: #8b93a7;"));
    layout->addWidget(line, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Applies to the whole layout although it comes last, so the gaps between the items are
    // exactly the 18 and 8 added above.
    layout->setSpacing(0);
}

} // namespace bw
