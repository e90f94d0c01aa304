#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "platform/json/json.h"

class QWidget;

namespace bw {

// The editor of the structured part of a card of cardType: "choice",
// "fill_blank" or "item"; any other type gets an empty widget of zero size.
// extra is read once; onChanged gets the whole new object after each change
// the user makes, and nothing while the editor opens.
[[nodiscard]] QWidget* buildStructuredExtraEditor(const QString& cardType, const std::optional<platform::Json>& extra,
                                                  std::function<void(const platform::Json&)> onChanged,
                                                  bool dark = false, QWidget* parent = nullptr);

} // namespace bw
