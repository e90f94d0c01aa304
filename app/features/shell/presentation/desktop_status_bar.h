#pragma once

#include <QWidget>

namespace bw {

class SyncIndicator;

// The bar along the bottom of the shell: the synchronisation state at the
// left (a click syncs now, or asks a guest to sign in), key hints at the right.
class DesktopStatusBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 36;

    explicit DesktopStatusBar(QWidget* parent = nullptr);

    [[nodiscard]] SyncIndicator* indicator() const { return m_indicator; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    // A toast when a cycle replaced local changes that had not reached the service.
    void tellOfReplacedEdits();
    void handleManualSync();

    SyncIndicator* m_indicator;
};

// The dot and label of the sync state; disabled while a sync runs.
class SyncIndicator final : public QWidget
{
    Q_OBJECT
public:
    explicit SyncIndicator(QWidget* parent = nullptr);

    void setState(const QColor& dot, const QString& label, const QString& toolTip, bool clickable);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QColor dotColour() const { return m_dot; }
    [[nodiscard]] bool isClickable() const { return m_clickable; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override;

private:
    QColor m_dot;
    QString m_label;
    bool m_clickable = true;
};

} // namespace bw
