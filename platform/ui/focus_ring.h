#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

namespace bw::platform {

// The mark around the control that has the keyboard focus, for every window
// of the application: most controls here paint themselves and show no focus
// of their own. It shows when the focus arrives by the keyboard (Tab,
// Backtab, a shortcut, the arrows of a group that moves focus with
// Qt::TabFocusReason), not after a click, and follows the control while it
// moves. It never takes input, and never marks a window or a page: a widget
// that holds controls taking the focus themselves.
class FocusRing final : public QObject
{
    Q_OBJECT
public:
    static inline const QColor colour = QColor::fromRgba(0xFF60A5FA);
    static constexpr int width = 2;

    // Once per application; later calls do nothing.
    static void install();
    // The ring of w's window when it is shown, else null (tests).
    [[nodiscard]] static QWidget* shownRing(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void follow(QWidget* target);
    void clear();
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring;
    QList<QPointer<QWidget>> m_watched; // the target and its ancestors
};

} // namespace bw::platform
