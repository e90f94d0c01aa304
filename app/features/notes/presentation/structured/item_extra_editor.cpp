/*
 * Shows the stored hint of a recitation card in a single text field and, whenever that text
 * changes, writes a new object from it and passes it to the callback.
 */
#include "app/features/notes/presentation/structured/item_extra_editor.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/features/notes/presentation/structured/structured_editor_style.h"
#include "app/shared/card_extra/card_extra.h"

using namespace Qt::StringLiterals;

namespace bw {

ItemExtraEditor::ItemExtraEditor(const std::optional<platform::Json>& extra,
                                 std::function<void(const platform::Json&)> onChanged, bool dark, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"itemExtraEditor"_s);
    // The style is needed only while the widgets are built, as they keep their own fonts and style
    // sheets, so it can be a local.
    const StructuredEditorStyle style(dark);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(style.sectionLabel(u"背诵提示（可选）"_s, this));
    m_hint = style.textField(readItemExtra(extra).hint, u"回忆时展示的提示语"_s, 2, this);
    m_hint->setObjectName(u"itemHint"_s);
    column->addWidget(m_hint);
    // Connected after the stored hint is in: opening reports nothing.
    connect(m_hint, &QPlainTextEdit::textChanged, this, [this, onChanged = std::move(onChanged)] {
        // The callback lives in this connection and not in a member, and it may be empty.
        if (onChanged)
            onChanged(writeItemExtra(ItemExtra{m_hint->toPlainText()}));
    });
}

} // namespace bw
