#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace bw {

// A small turning arc for "busy". At animation scale 0 it rests as a still arc.
class Spinner final : public QWidget
{
    Q_OBJECT
public:
    Spinner(int size, QColor colour, QWidget* parent = nullptr);

    void setSpinning(bool spinning);
    [[nodiscard]] bool isSpinning() const { return isVisible(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QVariantAnimation m_turn;
};

} // namespace bw
