#pragma once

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

private:
    void showLocation(const QString& location);

    Router& m_router;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_current;
};

} // namespace bw::platform
