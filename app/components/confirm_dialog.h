#pragma once

#include <QString>
#include <QWidget>

namespace bw {

// The two-button question shown through OverlayHost::showDialog: cancel
// answers false, confirm true (red when destructive). Texts are plain.
class ConfirmDialog final : public QWidget
{
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel, const QString& confirmLabel,
                  bool destructive, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bw
