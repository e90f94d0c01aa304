#pragma once

#include <QColor>
#include <QWidget>

#include "app/components/app_icons.h"

class QLineEdit;
class QToolButton;

namespace bw {

// One question type's count: icon and label, minus, a two-digit field, plus.
// The count stays within 0..50 whatever is typed.
class AiTypeChip final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxCount = 50;

    AiTypeChip(const QString& type, AppIcon icon, const QString& label, QColor colour, int count,
               QWidget* parent = nullptr);

    [[nodiscard]] const QString& type() const { return m_type; }
    [[nodiscard]] int count() const { return m_count; }
    // A change from outside: the field follows when it shows another number.
    void setCount(int count);

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] QToolButton* minusButton() const { return m_minus; }
    [[nodiscard]] QToolButton* plusButton() const { return m_plus; }

signals:
    void countChanged(int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(int count);
    void fieldEdited(const QString& text);
    void fieldLeft();

    QString m_type;
    QColor m_colour;
    int m_count;
    QLineEdit* m_field;
    QToolButton* m_minus;
    QToolButton* m_plus;
};

} // namespace bw
