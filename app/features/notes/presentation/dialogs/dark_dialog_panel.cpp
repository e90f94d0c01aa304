/*
 * Paints the panel's background with the shared dark panel painter over the widget's full size,
 * with corners of radius 20.
 */
#include "app/features/notes/presentation/dialogs/dark_dialog_panel.h"

#include <QPainter>

#include "app/components/dark_panel_painter.h"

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
    paintDarkPanel(p, size(), radius);
}

} // namespace bw
