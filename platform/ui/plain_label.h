#pragma once

#include <QLabel>

namespace bw::platform {

// The label of every screen: its text is shown as typed. QLabel's default
// guesses rich text, so a user name like "<b>x" would turn into markup.
// Use a QLabel with Qt::RichText only for texts written in the code.
class PlainLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

} // namespace bw::platform
