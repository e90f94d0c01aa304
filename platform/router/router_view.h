#pragma once

#include <vector>

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace bw::platform {

class Router;

inline constexpr int fadeForwardMs = 220;
inline constexpr int fadeReverseMs = 300;

// Shows the router's current page. A new page fades in while the page it
// replaces fades out, then the old page is deleted.
class RouterView final : public QWidget
{
    Q_OBJECT
public:
    explicit RouterView(Router& router, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* currentPage() const { return m_current; }
    [[nodiscard]] Router& router() const { return m_router; }

    // The router of the view that shows page (or one of its parents), else
    // null: how a page navigates without knowing the router's owner.
    [[nodiscard]] static Router* routerOf(const QWidget* page);

private:
    void showLocation(const QString& location);
    void pushLocation(const QString& location);
    void popPage();

    Router& m_router;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_current;
    std::vector<QPointer<QWidget>> m_below; // pages pushed over, bottom first
};

} // namespace bw::platform
