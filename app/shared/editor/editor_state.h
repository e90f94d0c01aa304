#pragma once

// The editor state of one card: the document, a selection that may be none,
// the pending style for the text typed next, the transaction stream, the
// commands and undo by transaction. Loading emits no transaction.
//
//   EditorState state(markdownToCompatibleDocument(text));
//   QObject::connect(&state, &EditorState::transactionApplied, ...);
//   state.setSelection(EditorSelection::caret(3));
//   state.toggleAttribute(InlineAttribute::bold);
//   QString stored = documentToCompatibleMarkdown(state.document());

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QObject>
#include <QTextDocument>

#include "app/shared/card_markdown/card_document.h"
#include "app/shared/editor/editor_document_adapter.h"

class QTextCursor;

namespace bw {

enum class InlineAttribute { bold, italic, underline, strikethrough, code };

// Positions are QTextDocument positions; an image block's two caret
// positions are before and after its object character.
struct EditorSelection
{
    int anchor = 0;
    int position = 0;

    [[nodiscard]] static EditorSelection caret(int at) { return {at, at}; }
    [[nodiscard]] bool isCollapsed() const { return anchor == position; }
    [[nodiscard]] int start() const { return std::min(anchor, position); }
    [[nodiscard]] int end() const { return std::max(anchor, position); }
    bool operator==(const EditorSelection&) const = default;
};

class EditorState final : public QObject
{
    Q_OBJECT

public:
    explicit EditorState(const CardDocument& document = {}, QObject* parent = nullptr);
    ~EditorState() override;
    // A text the reader rejects opens as one empty paragraph.
    [[nodiscard]] static CardDocument documentFromStoredText(const QString& markdown);

    // Replaces the document without a transaction; undo history and selection are cleared.
    void load(const CardDocument& document);
    [[nodiscard]] CardDocument document() const;
    [[nodiscard]] QTextDocument* textDocument() { return &m_text; }
    [[nodiscard]] const QTextDocument* textDocument() const { return &m_text; }
    // False for a document loaded without blocks until its first edit.
    [[nodiscard]] bool hasBlocks() const { return !m_noBlocks; }

    [[nodiscard]] bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    [[nodiscard]] const std::optional<EditorSelection>& selection() const { return m_selection; }
    void setSelection(std::optional<EditorSelection> selection);
    // Block numbers (in document order) the selection touches.
    [[nodiscard]] std::vector<int> selectedBlocks() const;
    // The last top-level block, descending to its last child while it has no
    // text but has children; none in a document without blocks.
    [[nodiscard]] std::optional<int> lastLeafBlock() const;
    // When there is no selection: a caret after the last leaf's text. False
    // when the document has no blocks (and no caret was placed).
    bool ensureSelection();

    [[nodiscard]] const std::map<InlineAttribute, bool>& pendingStyle() const { return m_pending; }
    void setPendingStyle(InlineAttribute attribute, bool value);

    [[nodiscard]] bool isAttributeActive(InlineAttribute attribute) const;
    [[nodiscard]] bool isBlockKindActive(BlockType type, std::optional<int> level = {}) const;
    [[nodiscard]] Block blockAt(int blockNumber) const; // attributes only
    [[nodiscard]] int blockDepthAt(int blockNumber) const;
    // The whole node of a block kept as one unit (a table), else none.
    [[nodiscard]] const Block* keptBlockAt(int blockNumber) const;

    // Commands; each is one transaction and one undo step, and changes nothing
    // without a selection or when the editor is read-only.
    void toggleAttribute(InlineAttribute attribute);
    // Sets (or with none removes) the link of the selected text.
    void setLink(const std::optional<QString>& href);
    // The link of the selection's first piece of text, if any.
    [[nodiscard]] std::optional<QString> linkAtSelection() const;
    // The selected blocks become blocks of this kind with the same text.
    void formatNode(BlockType type, std::optional<int> level = {});
    // Inserts top-level-text blocks after a block, at its depth, and puts a
    // caret at the start of the block `caretIn` of them (when given).
    void insertNodesAfter(int blockNumber, const std::vector<Block>& blocks, std::optional<int> caretIn = {});
    void insertDivider();
    void updateAttributes(int blockNumber, const std::function<void(Block&)>& change);
    void indent();
    void outdent();

    // Typing: replaces the selection, applies the pending style, then the
    // Markdown typing shortcuts when `shortcuts` is set.
    void insertText(const QString& text, bool shortcuts = true);
    void splitBlock();      // Enter
    void insertSoftBreak(); // Shift+Enter
    // Plain text only: a paragraph per line, in one transaction.
    void pastePlainText(const QString& text);
    // The selected blocks, their text cut to the selection (empty for a caret).
    [[nodiscard]] CardDocument selectedDocument() const;
    // Blocks copied inside the application: the first block's text joins
    // the caret's block, the others follow it; one transaction.
    void pasteDocument(const CardDocument& document);
    enum class DeleteUnit { character, word };
    // Backspace as block editors have it: at the start of a block it first
    // turns the block into a paragraph, then outdents it, then joins it to the
    // one before (an object before it is removed instead). Objects (dividers,
    // images, tables) are atoms: a caret on one removes it, leaving an empty
    // paragraph; text is never joined into one.
    void deleteBackward(DeleteUnit unit = DeleteUnit::character);
    // Delete: the next character or word; at the end of a block the next
    // block joins it, or the object after it goes whole. A caret before an
    // object removes it; after one, what follows it goes, never the object.
    void deleteForward(DeleteUnit unit = DeleteUnit::character);
    // Removes the selected range (cut, the menu's Delete).
    void removeSelection();
    // Drag-move inside the editor: the selection goes to `position`, a
    // position of the document as it is before the move; one transaction.
    void moveSelection(int position);

    // Runs a change of the view only (an input method's composition): no
    // transaction, however the text document reports it.
    void withoutTransaction(const std::function<void()>& change);

    // True while a command runs: the document may not match the selection yet.
    [[nodiscard]] bool isApplying() const { return m_transactionDepth > 0; }

    [[nodiscard]] bool canUndo() const { return m_text.isUndoAvailable(); }
    [[nodiscard]] bool canRedo() const { return m_text.isRedoAvailable(); }
    void undo();
    void redo();

signals:
    void selectionChanged();
    void pendingStyleChanged();
    void transactionApplied();
    void editableChanged(bool editable);
    // The state and its document are about to go; views let go of them.
    void closing();

private:
    class Transaction;
    friend class Transaction;

    [[nodiscard]] QTextCursor cursorForSelection() const;
    [[nodiscard]] std::optional<EditorSelection> clampedSelection() const;
    // A caret for typing or pasting: the selected range removed first.
    QTextCursor caretForReplacing();
    // A new empty paragraph before an object (from its first position) or after it.
    QTextCursor paragraphBeside(const QTextCursor& onObject);
    // Removes [start, end) without joining text into an object block; returns the caret.
    int removeRange(int start, int end);
    // Removes whole blocks; the blocks around them keep their formats.
    void removeBlocks(int first, int last);
    void objectToParagraph(int blockNumber);
    // A new empty block before the block, returned as a cursor in it.
    QTextCursor openBlockBefore(int blockNumber, const Block& attributes, int depth);
    void joinWithNext(int blockNumber);
    // Moves blocks out of parents whose nesting the card text cannot read back.
    void normaliseNesting();
    void setBlockKind(int blockNumber, const Block& attributes);
    void shiftSubtree(int blockNumber, int by, bool includeSelf);
    [[nodiscard]] int subtreeEnd(int blockNumber) const;
    bool applyBlockShortcut(QTextCursor& cursor);
    bool applyInlineShortcut(QTextCursor& cursor);
    void setRangeAttribute(int start, int end, InlineAttribute attribute, bool value);
    void restyleRange(int start, int end, const std::function<void(TextStyle&)>& change);
    void onContentsChange();
    void stepHistory(bool back);
    void shiftSelection(int by);
    [[nodiscard]] bool canShift(int blockNumber, int by) const;

    QTextDocument m_text;
    OpaqueBlocks m_opaque;
    std::optional<EditorSelection> m_selection;
    std::map<InlineAttribute, bool> m_pending;
    bool m_editable = true;
    bool m_noBlocks = false;
    bool m_loading = false;
    int m_transactionDepth = 0;
    bool m_changedInTransaction = false;
    bool m_selectionMovedInTransaction = false;
    int m_revision = 0;
    std::optional<int> m_typingEnd; // where the word being typed ends
};

} // namespace bw
