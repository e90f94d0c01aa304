#include "app/app/root/desktop_app.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bw {

DesktopApp::DesktopApp(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"DesktopApp"_s);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(u"Orlenna"_s, this);
    title->setObjectName(u"desktopAppTitle"_s);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(u"color: #e8ecf4; font-size: 32px; font-weight: 600; background: transparent;"_s);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
}

void DesktopApp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient night(0, 0, 0, height());
    night.setColorAt(0, QColor(0x0b, 0x10, 0x22));
    night.setColorAt(1, QColor(0x1a, 0x22, 0x3d));
    p.fillRect(rect(), night);
}

} // namespace bw
