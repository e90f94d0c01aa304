/*
 * Gives a widget a delayed hint by hanging one event filter on it as a child object, which holds
 * the hint's text and timer. The pointer entering starts the timer, and its timeout places a label
 * inside the target's window and shows it; leaving, a press, hiding or window deactivation stops
 * the timer and hides the label. The static functions find that filter by its object name and pass
 * the request on; attaching or setting a text creates it when there is none.
 */
#include "platform/ui/tool_tip.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace bw::platform {

namespace {

constexpr int gap = 6;

class ToolTipFilter final : public QObject
{
public:
    ToolTipFilter(QWidget* target, QString text, int delayMs)
        : QObject(target)
        , m_target(target)
        , m_text(std::move(text))
        , m_timer(new QTimer(this))
    {
        setObjectName(QStringLiteral("toolTipFilter"));
        m_timer->setSingleShot(true);
        m_timer->setInterval(delayMs);
        connect(m_timer, &QTimer::timeout, this, &ToolTipFilter::show);
        target->installEventFilter(this);
    }
    // The bubble is a child of the window, not of the filter, so without this it would outlive a
    // target removed from a living window. If the window deleted it first, the QPointer is null
    // and nothing happens.
    ~ToolTipFilter() override { delete m_bubble; }

    QString text() const { return m_text; }
    int delay() const { return m_timer->interval(); }
    void setText(const QString& text)
    {
        m_text = text;
        if (m_bubble) {
            if (text.isEmpty())
                hide();
            else
                show();
        }
    }
    void setDelay(int ms) { m_timer->setInterval(ms); }

    void show()
    {
        if (m_text.isEmpty() || !m_target || !m_target->isVisible())
            return;
        QWidget* window = m_target->window();
        if (!m_bubble) {
            m_bubble = new QLabel(window);
            m_bubble->setObjectName(QStringLiteral("toolTip"));
            m_bubble->setTextFormat(Qt::PlainText);
            m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_bubble->setStyleSheet(QStringLiteral(
                "#toolTip { background: #1a1f33; color: #e8ecf5; border: 1px solid rgba(255,255,255,0.16);"
                " border-radius: 6px; padding: 5px 9px; font-size: 12px; }"));
        }
        m_bubble->setText(m_text);
        m_bubble->adjustSize();
        const QRect t(m_target->mapTo(window, QPoint(0, 0)), m_target->size());
        QPoint pos(t.center().x() - m_bubble->width() / 2, t.bottom() + gap);
        // Flips above the target when there is no room below. In a window 300 high, a target with
        // top 251 and bottom 280 and a bubble 26 high give 286 + 26 = 312, so y becomes 251 - 6 -
        // 26 = 219.
        if (pos.y() + m_bubble->height() > window->height())
            pos.setY(t.top() - gap - m_bubble->height());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // forbids: a bubble 120 wide in a window 100 wide gives -24, so 4 is used.
        pos.setX(std::clamp(pos.x(), 4, std::max(4, window->width() - m_bubble->width() - 4)));
        m_bubble->move(pos);
        m_bubble->show();
        m_bubble->raise();
    }
    void hide()
    {
        m_timer->stop();
        if (m_bubble)
            m_bubble->hide();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            m_timer->start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    QString m_text;
    QTimer* m_timer;
    QPointer<QLabel> m_bubble;
};

ToolTipFilter* filterOf(const QWidget* target)
{
    // Direct children only, or a hint on a nested widget, whose filter has the same name, would be
    // taken for this one's.
    return target ? target->findChild<ToolTipFilter*>(QStringLiteral("toolTipFilter"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

void ToolTip::attach(QWidget* target, const QString& text, int delayMs)
{
    if (ToolTipFilter* f = filterOf(target)) {
        f->setDelay(delayMs);
        f->setText(text);
        return;
    }
    new ToolTipFilter(target, text, delayMs);
}

void ToolTip::setText(QWidget* target, const QString& text)
{
    if (ToolTipFilter* f = filterOf(target))
        f->setText(text);
    else
        attach(target, text);
}

QString ToolTip::textOf(const QWidget* target)
{
    const ToolTipFilter* f = filterOf(target);
    return f ? f->text() : QString();
}

int ToolTip::delayOf(const QWidget* target)
{
    const ToolTipFilter* f = filterOf(target);
    return f ? f->delay() : -1;
}

void ToolTip::showNow(QWidget* target)
{
    if (ToolTipFilter* f = filterOf(target))
        f->show();
}

} // namespace bw::platform
