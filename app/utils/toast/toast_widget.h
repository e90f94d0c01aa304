#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace bw {

// The toast's layer over the whole window; the message box sits centred at
// 37.5 % of the free height. Only a masked toast (loading) dims the window
// and takes its pointer input; any other takes only what falls on its box,
// and an error's box has a close button. The box is as wide as its text, up
// to the window's width less the margins; only a text wider than that wraps.
class ToastWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int windowMargin = 24; // kept free on each side of the box
    static constexpr int fontPixelSize = 14;
    static constexpr int iconSize = 40;
    static constexpr int iconGap = 8;
    static constexpr int maskAlpha = 102; // black at 40 %
    static constexpr int closeSize = 16;

    ToastWidget(const QString& message, const QString& icon, bool mask, QWidget* window);

    [[nodiscard]] QString message() const;
    [[nodiscard]] const QString& icon() const { return m_icon; }
    [[nodiscard]] bool hasMask() const { return m_mask; }
    [[nodiscard]] QRect boxGeometry() const;
    [[nodiscard]] bool hasIconView() const;
    // How long it stays: 0 until it is removed.
    [[nodiscard]] int durationMs() const { return m_durationMs; }
    // Emits expired after durationMs.
    void expireAfter(int durationMs);

signals:
    // Its time is over, or an error toast was closed.
    void expired();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeBox();

    QString m_icon;
    bool m_mask;
    int m_durationMs = 0;
    QFrame* m_box;
    QLabel* m_label;
    QPushButton* m_close = nullptr; // errors only
    bool m_placing = false;
};

} // namespace bw
