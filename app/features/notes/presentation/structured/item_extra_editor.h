#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "platform/json/json.h"

class QPlainTextEdit;

namespace bw {

// The hint of a recitation card, shown while the user recalls it.
class ItemExtraEditor final : public QWidget
{
    Q_OBJECT
public:
    ItemExtraEditor(const std::optional<platform::Json>& extra, std::function<void(const platform::Json&)> onChanged,
                    bool dark = false, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* hintField() const { return m_hint; }

private:
    QPlainTextEdit* m_hint = nullptr;
};

} // namespace bw
