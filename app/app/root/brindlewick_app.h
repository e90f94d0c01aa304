#pragma once

#include <QWidget>

namespace bw {

class DesktopApp;

// The root view: the one child of the process-wide provider scope, holding
// the desktop application.
class BrindlewickApp final : public QWidget
{
    Q_OBJECT
public:
    explicit BrindlewickApp(QWidget* parent = nullptr);

    [[nodiscard]] DesktopApp* desktopApp() const { return m_desktop; }

private:
    DesktopApp* m_desktop;
};

} // namespace bw
