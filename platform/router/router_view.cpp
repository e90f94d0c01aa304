/*
 * Turns the router's signals into pages in one stacked layout. A new location discards the pushed
 * pages and swaps the top one, with a fade if its route asks for it; a push keeps the old page in
 * m_below, and a pop brings it back. The pages are held by QPointer, so one deleted elsewhere
 * reads as null.
 */
#include "platform/router/router_view.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>

#include "platform/router/router.h"

namespace bw::platform {

namespace {

QPropertyAnimation* fade(QWidget* page, qreal from, qreal to, int ms)
{
    // Effect and animation are both children of the page and go with it.
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(from);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", page);
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

RouterView::RouterView(Router& router, QWidget* parent)
    : QWidget(parent)
    , m_router(router)
    , m_stack(new QStackedLayout(this))
{
    // Every page stays visible in this mode; showing one at a time would hide the old page before
    // it could fade out.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(&router, &Router::locationChanged, this, &RouterView::showLocation);
    connect(&router, &Router::pushed, this, &RouterView::pushLocation);
    connect(&router, &Router::popped, this, &RouterView::popPage);
    // The signals only report later changes, so the first page is built here, without a fade.
    showLocation(router.location());
}

Router* RouterView::routerOf(const QWidget* page)
{
    // Works for any widget inside a page, because each page is given the view as its parent.
    for (const QWidget* w = page; w; w = w->parentWidget()) {
        if (const auto* view = qobject_cast<const RouterView*>(w))
            return &view->m_router;
    }
    return nullptr;
}

void RouterView::pushLocation(const QString& location)
{
    if (m_current)
        m_below.emplace_back(m_current);
    QWidget* page = m_router.buildPage(location);
    page->setParent(this);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_current = page;
    page->setFocus();
}

void RouterView::popPage()
{
    if (m_below.empty())
        return;
    // The pop may come from a handler of this very page, so deletion waits for the event loop.
    if (m_current)
        m_current->deleteLater();
    m_current = m_below.back();
    m_below.pop_back();
    if (m_current) {
        m_stack->setCurrentWidget(m_current);
        m_current->raise();
    }
}

void RouterView::showLocation(const QString& location)
{
    // Pages beneath go without a fade; only the top one is animated.
    for (const QPointer<QWidget>& below : m_below) {
        if (below)
            below->deleteLater();
    }
    m_below.clear();
    QWidget* previous = m_current;
    QWidget* page = m_router.buildPage(location);
    page->setParent(this);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_current = page;

    // The new location's route decides for both pages. An unknown path has no transition, so its
    // not-found page replaces the old one at once.
    const bool animate = previous && m_router.transitionOf(location) == Transition::fade;
    if (animate) {
        QPropertyAnimation* in = fade(page, 0.0, 1.0, fadeForwardMs);
        // The graphics effect costs a redraw per frame; drop it once opaque.
        connect(in, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
        in->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (previous) {
        if (!animate) {
            previous->deleteLater();
            return;
        }
        // The fade out runs longer: when the new page is opaque at 220 of 300 ms, the old one is
        // still at about 0.27.
        QPropertyAnimation* out = fade(previous, 1.0, 0.0, fadeReverseMs);
        connect(out, &QPropertyAnimation::finished, previous, &QObject::deleteLater);
        out->start(QAbstractAnimation::DeleteWhenStopped);
        // The old page lives on until its fade ends and must not take clicks meanwhile.
        previous->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

} // namespace bw::platform
