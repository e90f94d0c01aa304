#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

class QWidget;

namespace bw::platform {

enum class Transition { none, fade };

struct RouteDefinition
{
    QString path;
    std::function<QWidget*()> build; // a new page each time the route is entered
    Transition transition = Transition::fade;
};

// Named paths with one redirect hook. The hook sees every navigation's location
// and answers the location to go to instead, or nothing.
class Router final : public QObject
{
    Q_OBJECT
public:
    using Redirect = std::function<std::optional<QString>(const QString& location)>;

    Router(std::vector<RouteDefinition> routes, const QString& initialLocation, Redirect redirect,
           QObject* parent = nullptr);

    // Replaces the current page and every page pushed above it.
    void go(const QString& location);
    // Shows location above the current page, which stays alive beneath.
    void push(const QString& location);
    // Removes the topmost pushed page; nothing when only one page is shown.
    void pop();
    [[nodiscard]] bool canPop() const { return m_depth > 1; }

    [[nodiscard]] const QString& location() const { return m_location; }
    [[nodiscard]] const RouteDefinition* match(const QString& location) const;
    // The page of a location, or the standard not-found page.
    [[nodiscard]] QWidget* buildPage(const QString& location) const;
    [[nodiscard]] Transition transitionOf(const QString& location) const;

    // "" counts as "/"; "/" starts at "/splash"; anything else stays.
    [[nodiscard]] static QString normaliseInitial(const QString& name, const QString& home);

signals:
    void locationChanged(const QString& location);
    void pushed(const QString& location);
    void popped();

private:
    [[nodiscard]] QString resolve(const QString& location) const;

    std::vector<RouteDefinition> m_routes;
    Redirect m_redirect;
    QString m_location;
    int m_depth = 1;
};

} // namespace bw::platform
