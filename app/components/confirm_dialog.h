#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace bw {

// The two-button question shown through OverlayHost::showDialog: cancel
// answers false, confirm true (red when destructive). Texts are plain.
class ConfirmDialog final : public QWidget
{
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel, const QString& confirmLabel,
                  bool destructive, QWidget* parent = nullptr);

    // A third way, on the left: back to what the user was doing (answers none,
    // as Esc does).
    void addBackButton(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_buttons = nullptr;
};

} // namespace bw
