#pragma once

#include <QWidget>

namespace bw {

// A plain page with a title and one line of text, for the pages whose real
// screens are built later.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    PlaceholderPage(const QString& objectName, const QString& title, const QString& line, QWidget* parent = nullptr);
};

} // namespace bw
