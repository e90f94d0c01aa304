#pragma once

#include <QWidget>

namespace bw {

// The desktop application's lifetime root. For now a plain page; the router,
// its pages and the root's listeners mount here.
class DesktopApp final : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopApp(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bw
