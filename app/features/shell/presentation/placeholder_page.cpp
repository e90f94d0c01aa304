#include "app/features/shell/presentation/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace bw {

PlaceholderPage::PlaceholderPage(const QString& objectName, const QString& title, const QString& line,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 600;"));
    auto* text = new QLabel(line, this);
    text->setObjectName(QStringLiteral("placeholderLine"));
    text->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch();
}

} // namespace bw
