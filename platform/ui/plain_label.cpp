/*
 * Both constructors end in the one that fixes the text format before setting any text.
 */
#include "platform/ui/plain_label.h"

namespace bw::platform {

PlainLabel::PlainLabel(QWidget* parent)
    : PlainLabel(QString(), parent)
{
}

PlainLabel::PlainLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

} // namespace bw::platform
