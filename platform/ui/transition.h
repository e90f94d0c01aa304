#pragma once

#include <functional>

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

namespace bw::platform {

// A value from 0 to 1 that eases towards its target over a length scaled by
// AnimationScale, repainting its widget on every step. Painted hovers and
// state changes keep one each, so tests (factor 0) see the end at once.
//
//   Transition hover{150, this};
//   hover.setTarget(hovered ? 1 : 0);   // in paintEvent: mix(a, b, hover.value())
class Transition final : public QObject
{
    Q_OBJECT
public:
    Transition(int durationMs, QWidget* repaint, QEasingCurve curve = QEasingCurve::InOutQuad);

    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] double target() const { return m_target; }
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] int durationMs() const { return m_durationMs; }
    // Eases from the current value; at factor 0 it is there at once.
    void setTarget(double target);
    // Sets the value without easing (a state shown for the first time).
    void jumpTo(double value);
    // Runs after every step, besides the repaint.
    void onStep(std::function<void(double)> step) { m_step = std::move(step); }

private:
    void apply(double value);

    int m_durationMs;
    QWidget* m_repaint;
    QVariantAnimation* m_animation;
    double m_value = 0;
    double m_target = 0;
    std::function<void(double)> m_step;
};

} // namespace bw::platform
