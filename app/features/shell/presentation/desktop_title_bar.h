#pragma once

#include <QWidget>

namespace bw {

// The window's own title bar: the brand at the left, a drag area in the
// middle, minimise / maximise / close at the right. Dragging the brand or
// the middle moves the window; a double click toggles maximise. Every call
// goes through the window-manager plug-in; a failed call changes nothing.
class DesktopTitleBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 56;

    explicit DesktopTitleBar(bool showBottomBorder, QWidget* parent = nullptr);

    [[nodiscard]] bool showBottomBorder() const { return m_showBottomBorder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showBottomBorder;
};

} // namespace bw
