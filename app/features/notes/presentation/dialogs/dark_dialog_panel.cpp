#include "app/features/notes/presentation/dialogs/dark_dialog_panel.h"

#include <QPainter>

#include "app/components/glass_border_painter.h"

namespace bw {

namespace {
constexpr double radius = 20;
} // namespace

DarkDialogPanel::DarkDialogPanel(QWidget* parent)
    : QWidget(parent)
{
}

void DarkDialogPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF141D33));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    GlassBorderPainter{radius, GlassBorderPainter::defaultColors(), 1}.paint(p, size());
}

} // namespace bw
