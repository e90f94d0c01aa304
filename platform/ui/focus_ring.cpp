#include "platform/ui/focus_ring.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace bw::platform {

namespace {

constexpr int outset = FocusRing::width + 1; // the ring lies just outside the control

class RingWidget final : public QWidget
{
public:
    explicit RingWidget(QWidget* window)
        : QWidget(window)
    {
        setObjectName(u"focusRing"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const double half = FocusRing::width / 2.0;
        path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 6, 6);
        p.setPen(QPen(FocusRing::colour, FocusRing::width));
        p.drawPath(path);
    }
};

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

bool takesFocusOfItsOwn(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// A page (or a window, or a layer over one) holds the keys for its
// shortcuts and gets the focus when the control that had it goes away, by
// Tab when a dialog closed with Enter. It holds controls of its own that
// take the focus, where a control has none: the inner field of a spin box
// hands its focus to the box. A scroll area takes the keys to scroll what
// it holds, so it is a control however many it holds.
bool isControl(const QWidget* w)
{
    if (w->isWindow())
        return false;
    if (qobject_cast<const QAbstractScrollArea*>(w))
        return true;
    for (const QWidget* inner : w->findChildren<QWidget*>()) {
        if (!inner->isWindow() && inner->isVisibleTo(w) && takesFocusOfItsOwn(inner))
            return false;
    }
    return true;
}

} // namespace

FocusRing::FocusRing(QObject* parent)
    : QObject(parent)
{
    setObjectName(u"focusRingTracker"_s);
}

void FocusRing::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<FocusRing*>(u"focusRingTracker"_s, Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new FocusRing(app));
}

QWidget* FocusRing::shownRing(QWidget* w)
{
    if (!w)
        return nullptr;
    for (QWidget* ring : w->window()->findChildren<QWidget*>(u"focusRing"_s, Qt::FindDirectChildrenOnly)) {
        if (ring->isVisible())
            return ring;
    }
    return nullptr;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w == QApplication::focusWidget()) {
            if (isKeyboardReason(static_cast<QFocusEvent*>(event)->reason()) && isControl(w))
                follow(w);
            else
                clear();
        }
        break;
    case QEvent::FocusOut:
        if (watched == m_target)
            clear();
        break;
    case QEvent::MouseButtonPress:
        if (m_target)
            clear();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (m_target && watched != m_ring && m_watched.contains(qobject_cast<QWidget*>(watched)))
            place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget* target)
{
    m_target = target;
    m_watched.clear();
    for (QWidget* w = target; w; w = w->parentWidget())
        m_watched << w;
    QWidget* window = target->window();
    if (!m_ring || m_ring->parentWidget() != window) {
        if (m_ring)
            m_ring->deleteLater();
        m_ring = new RingWidget(window);
    }
    place();
}

void FocusRing::clear()
{
    m_target = nullptr;
    m_watched.clear();
    if (m_ring)
        m_ring->hide();
}

void FocusRing::place()
{
    if (!m_ring)
        return;
    if (!m_target || !m_target->isVisible()) {
        m_ring->hide();
        return;
    }
    // The part of the control its ancestors leave visible (a scrolled list
    // clips it), in window coordinates.
    QWidget* window = m_target->window();
    QRect visible = m_target->rect();
    for (QWidget* w = m_target; w != window; w = w->parentWidget()) {
        visible.translate(w->pos());
        visible &= w->parentWidget()->rect();
    }
    if (visible.isEmpty()) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(visible.adjusted(-outset, -outset, outset, outset) & window->rect());
    m_ring->raise();
    m_ring->show();
    m_ring->update();
}

} // namespace bw::platform
