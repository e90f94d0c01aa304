/*
 * Builds a row of two labels, a key cap and its description, that keeps to its size hint in both
 * directions.
 */
#include "app/components/key_hint.h"

#include <QHBoxLayout>

#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

KeyHint::KeyHint(const QString& keys, const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_keys(keys)
    , m_label(label)
{
    setObjectName(u"keyHint"_s);
    // Rows are often taller than a cap; a stretched cap would touch their edges.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* cap = new platform::PlainLabel(keys, this);
    cap->setObjectName(u"kbdCap"_s);
    // The #kbdCap selector matches the object name set above; without that name the cap would lose
    // its border, padding and font.
    cap->setStyleSheet(
        u"#kbdCap { font-family: Consolas, 'DejaVu Sans Mono', monospace; font-size: 11px; color: #cbd5e1;"
        " background: rgba(255,255,255,0.07); border: 1px solid rgba(255,255,255,0.10);"
        " border-radius: 6px; padding: 1px 6px; }"_s);
    // Keeps the cap at one height whichever of the listed font families is found.
    cap->setFixedHeight(capHeight);
    auto* text = new platform::PlainLabel(label, this);
    text->setStyleSheet(u"font-size: 12px; color: #8b93a7; background: transparent;"_s);
    row->addWidget(cap, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
}

} // namespace bw
