#pragma once

#include <QWidget>

#include "app/components/editor/editor_toolbar.h"
#include "app/shared/editor/rich_text_editor.h"

class QPlainTextEdit;

namespace bw::tools {

// A card editor under its toolbar, and beside it the stored text as the
// codec writes it after every transaction.
class CardEditorHarness final : public QWidget
{
public:
    explicit CardEditorHarness(const QString& storedText, QWidget* parent = nullptr);

    [[nodiscard]] EditorState& state() { return m_state; }
    [[nodiscard]] RichTextEditor* editor() const { return m_editor; }
    [[nodiscard]] EditorToolbar* toolbar() const { return m_toolbar; }
    [[nodiscard]] QString storedText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStoredText();

    EditorState m_state;
    QWidget* m_sky = nullptr;
    EditorToolbar* m_toolbar = nullptr;
    RichTextEditor* m_editor = nullptr;
    QPlainTextEdit* m_pane = nullptr;
};

} // namespace bw::tools
