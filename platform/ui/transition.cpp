/*
 * Drives one number with a Qt animation: each animation step, jump or unanimated change goes
 * through apply(), which stores the value, calls the step callback and then asks the widget to
 * repaint.
 */
#include "platform/ui/transition.h"

#include <QVariantAnimation>
#include <QWidget>

#include "platform/ui/animation_scale.h"

namespace bw::platform {

Transition::Transition(int durationMs, QWidget* repaint, QEasingCurve curve)
    : QObject(repaint)
    , m_durationMs(durationMs)
    , m_repaint(repaint)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
}

bool Transition::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void Transition::setTarget(double target)
{
    // A repeated request for the same target must not restart the easing, or a caller that repeats
    // it often would keep delaying the end.
    if (target == m_target && (isRunning() || m_value == target))
        return;
    m_target = target;
    m_animation->stop();
    const int duration = AnimationScale::scaled(m_durationMs);
    if (duration <= 0 || m_value == target) {
        apply(target);
        return;
    }
    m_animation->setDuration(duration);
    // Starting from the current value lets a reversal midway, say at 0.4, turn back without a
    // jump.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void Transition::jumpTo(double value)
{
    m_animation->stop();
    m_target = value;
    apply(value);
}

void Transition::apply(double value)
{
    m_value = value;
    if (m_step)
        m_step(value);
    if (m_repaint)
        m_repaint->update();
}

} // namespace bw::platform
