/*
 * Picks the editor widget for a card's structured data by comparing the card type with three known
 * names, and hands the data, the change callback and the dark flag on to it.
 */
#include "app/features/notes/presentation/structured/structured_extra_editor.h"

#include <nlohmann/json.hpp>

#include <QWidget>

#include "app/features/notes/presentation/structured/choice_extra_editor.h"
#include "app/features/notes/presentation/structured/fill_blank_extra_editor.h"
#include "app/features/notes/presentation/structured/item_extra_editor.h"
#include "app/shared/card_extra/card_extra.h"

namespace bw {

QWidget* buildStructuredExtraEditor(const QString& cardType, const std::optional<platform::Json>& extra,
                                    std::function<void(const platform::Json&)> onChanged, bool dark, QWidget* parent)
{
    if (cardType == card_types::choice)
        return new ChoiceExtraEditor(extra, std::move(onChanged), dark, parent);
    if (cardType == card_types::fillBlank)
        return new FillBlankExtraEditor(extra, std::move(onChanged), dark, parent);
    if (cardType == card_types::item)
        return new ItemExtraEditor(extra, std::move(onChanged), dark, parent);
    // A type without an editor still yields a widget, so the caller needs no null check; onChanged
    // is then never called.
    auto* empty = new QWidget(parent);
    empty->setFixedSize(0, 0);
    return empty;
}

} // namespace bw
