#pragma once

#include <QWidget>

namespace bw {

// The dark rounded panel with the glass outline that the notes dialogs sit on.
class DarkDialogPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DarkDialogPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bw
