#pragma once

#include <QList>
#include <QWidget>

namespace bw {

// A dialog that holds input the user typed and has not sent marks itself, so
// that closing the window, which would lose it, asks first.
inline constexpr const char* typedInputProperty = "typedInputUnsent";

inline void markTypedInput(QWidget* dialog, bool holds)
{
    dialog->setProperty(typedInputProperty, holds);
}

// The shown dialogs under root that hold typed input.
[[nodiscard]] inline QList<QWidget*> dialogsWithTypedInput(const QWidget* root)
{
    QList<QWidget*> found;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->property(typedInputProperty).toBool() && w->isVisible())
            found.append(w);
    return found;
}

} // namespace bw
