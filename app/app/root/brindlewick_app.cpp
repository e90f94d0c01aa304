/*
 * Fills the root widget edge to edge with a single DesktopApp, which it owns as its Qt child.
 */
#include "app/app/root/brindlewick_app.h"

#include <QVBoxLayout>

#include "app/app/root/desktop_app.h"

using namespace Qt::StringLiterals;

namespace bw {

BrindlewickApp::BrindlewickApp(QWidget* parent)
    : QWidget(parent)
    , m_desktop(new DesktopApp(this))
{
    setObjectName(u"BrindlewickApp"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_desktop);
}

} // namespace bw
