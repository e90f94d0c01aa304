#pragma once

#include <QString>
#include <QWidget>

namespace bw {

// A key cap followed by a grey line saying what the key does.
class KeyHint final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int capHeight = 20;

    KeyHint(const QString& keys, const QString& label, QWidget* parent = nullptr);
    [[nodiscard]] const QString& keys() const { return m_keys; }
    [[nodiscard]] const QString& label() const { return m_label; }

private:
    QString m_keys;
    QString m_label;
};

} // namespace bw
