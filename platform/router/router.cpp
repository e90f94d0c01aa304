/*
 * Tracks the current location and how many pages are stacked, and announces changes by signal
 * without holding a widget. go and push send their location through the redirect hook first;
 * match, transitionOf and buildPage take theirs as given and compare whole paths.
 */
#include "platform/router/router.h"

#include <utility>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace bw::platform {

namespace {
// Guards against two redirects that point at each other.
constexpr int maxRedirects = 8;
} // namespace

// m_location is resolved through m_redirect, so the hook must stay declared before it. No signal
// goes out here: a view reads location() itself.
Router::Router(std::vector<RouteDefinition> routes, const QString& initialLocation, Redirect redirect, QObject* parent)
    : QObject(parent)
    , m_routes(std::move(routes))
    , m_redirect(std::move(redirect))
    , m_location(resolve(initialLocation))
{
}

QString Router::normaliseInitial(const QString& name, const QString& home)
{
    const QString path = name.isEmpty() ? QStringLiteral("/") : name;
    return path == QStringLiteral("/") ? home : path;
}

QString Router::resolve(const QString& location) const
{
    QString current = location;
    // Two redirects that point at each other stop after 8 hops, at whatever location the last one
    // gave.
    for (int i = 0; i < maxRedirects && m_redirect; ++i) {
        const std::optional<QString> next = m_redirect(current);
        if (!next || *next == current)
            break;
        current = *next;
    }
    return current;
}

void Router::go(const QString& location)
{
    m_location = resolve(location);
    m_depth = 1;
    emit locationChanged(m_location);
}

void Router::push(const QString& location)
{
    ++m_depth;
    // m_location stays as it was, so location() still names the page set by the last go.
    emit pushed(resolve(location));
}

void Router::pop()
{
    if (m_depth <= 1)
        return;
    // Lowered before the signal, so canPop() already gives the new answer in a slot.
    --m_depth;
    emit popped();
}

const RouteDefinition* Router::match(const QString& location) const
{
    for (const RouteDefinition& route : m_routes) {
        if (route.path == location)
            return &route;
    }
    return nullptr;
}

Transition Router::transitionOf(const QString& location) const
{
    const RouteDefinition* route = match(location);
    return route ? route->transition : Transition::none;
}

QWidget* Router::buildPage(const QString& location) const
{
    if (const RouteDefinition* route = match(location))
        return route->build();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("notFoundPage"));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("Page not found: %1").arg(location), page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

} // namespace bw::platform
