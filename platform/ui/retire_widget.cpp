#include "platform/ui/retire_widget.h"

#include <QLayout>
#include <QWidget>

namespace bw::platform {

void retireWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    // Out of its old parent's children, as a window that is never shown: a
    // child whose queued show is still due must find a window above it,
    // and a parentless widget that is no window has none.
    widget->setParent(nullptr, Qt::Window);
    widget->deleteLater();
}

void retireLayoutContents(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            retireWidget(w);
        else if (QLayout* inner = item->layout())
            retireLayoutContents(inner);
        delete item;
    }
}

} // namespace bw::platform
