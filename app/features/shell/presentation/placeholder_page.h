#pragma once

#include <QWidget>

namespace bw {

// A page whose real screen comes later: a construction plate, the title
// followed by "（开发中）", and a line saying it comes in a later version.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] const QString& title() const { return m_title; }

private:
    QString m_title;
};

} // namespace bw
