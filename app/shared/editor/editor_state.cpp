/*
 * Edits a tree of card blocks held in one QTextDocument: styles, block kinds, nesting, typing,
 * deleting, pasting, moving and history. Each text block is one node and its format holds its
 * depth, so a subtree is a block plus the run of deeper blocks right after it. Document edits run
 * inside a Transaction, while small helpers such as setBlockKind and removeBlocks rely on their
 * caller to have opened one. Structural edits such as splitting and joining then run
 * normaliseNesting, which touches formats only, before they place the caret. The selection, the
 * pending style and the end of the word being typed are shared state: moving the caret through
 * setSelection drops the last two. selectionChanged and transactionApplied wait until the
 * outermost Transaction ends.
 */
#include "app/shared/editor/editor_state.h"

#include <utility>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

#include "app/shared/card_markdown/card_markdown.h"

namespace bw {

namespace prop = editor_property;

// Groups every change made while it lives into one undo step and one
// transaction event.
class EditorState::Transaction
{
public:
    // joinTyping: the edit continues the word being typed and shares its undo step.
    explicit Transaction(EditorState& state, bool joinTyping = false)
        : m_state(state)
        , m_cursor(&state.m_text)
    {
        // Only the outermost transaction clears the flags. A nested one, such as each insertText
        // inside pastePlainText, adds to the flags of the one around it, so listeners hear of the
        // whole change once.
        if (m_state.m_transactionDepth++ == 0) {
            m_state.m_changedInTransaction = false;
            m_state.m_selectionMovedInTransaction = false;
            if (!joinTyping)
                m_state.m_typingEnd.reset();
        }
        // Joining reopens the previous undo step, so a single undo takes back both edits. Inside
        // an outer transaction either call just deepens the open edit block.
        if (joinTyping)
            m_cursor.joinPreviousEditBlock();
        else
            m_cursor.beginEditBlock();
    }
    ~Transaction()
    {
        // Must come before the depth drops: Qt reports contentsChange when the outermost edit
        // block closes, and onContentsChange has to see a depth above zero to count the change as
        // ours. Otherwise it would emit transactionApplied by itself and this destructor would
        // have nothing to report.
        m_cursor.endEditBlock();
        if (--m_state.m_transactionDepth > 0)
            return;
        // The flags are taken and reset before any signal goes out, so a slot that starts another
        // edit cannot disturb what is reported here.
        const bool changed = std::exchange(m_state.m_changedInTransaction, false);
        // Views follow the selection once the document holds the whole change.
        if (std::exchange(m_state.m_selectionMovedInTransaction, false) || changed)
            emit m_state.selectionChanged();
        // Sent last, so listeners already find the final text and selection.
        if (changed)
            emit m_state.transactionApplied();
    }
    // A copy would close the edit block and lower the depth a second time.
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    EditorState& m_state;
    // Serves only to open and close the edit block; the edits themselves go through other cursors
    // on the same document.
    QTextCursor m_cursor;
};

namespace {

bool hasAttribute(const TextStyle& style, InlineAttribute attribute)
{
    switch (attribute) {
    case InlineAttribute::bold:
        return style.bold;
    case InlineAttribute::italic:
        return style.italic;
    case InlineAttribute::underline:
        return style.underline;
    case InlineAttribute::strikethrough:
        return style.strikethrough;
    case InlineAttribute::code:
        return style.code;
    }
    return false;
}

// Changes the one flag and leaves the rest of the style, such as its link, as it was.
void setAttribute(TextStyle& style, InlineAttribute attribute, bool value)
{
    switch (attribute) {
    case InlineAttribute::bold:
        style.bold = value;
        break;
    case InlineAttribute::italic:
        style.italic = value;
        break;
    case InlineAttribute::underline:
        style.underline = value;
        break;
    case InlineAttribute::strikethrough:
        style.strikethrough = value;
        break;
    case InlineAttribute::code:
        style.code = value;
        break;
    }
}

// Calls `visit(start, length, style)` for every piece of text in [start, end).
template <typename Visit>
void forEachTextPiece(const QTextDocument& document, int start, int end, Visit&& visit)
{
    // A block that starts exactly at `end` is still entered, but clipping leaves nothing of its
    // fragments to visit.
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragments are clipped to the range: one at 10 with length 5, asked for [12, 20), is
            // visited as start 12, length 3.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            // A fragment that is a single object character is no text, so it is neither restyled
            // nor counted when asking whether a style is active.
            if (from >= to || fragment.text() == QString(QChar::ObjectReplacementCharacter))
                continue;
            // The visitor also receives the attributes of the block, since charFormat needs them
            // besides the style to build the look.
            visit(from, to - from, charStyle(fragment.charFormat()), blockAttributes(block.blockFormat()));
        }
    }
}

// Rebuilds the look of a block's text after its kind changed or text of another kind joined it:
// the stored styles are read back and turned into formats for the present kind. The cursor is a
// copy, so the caller's stays where it is.
void refreshLooks(QTextCursor cursor, const QTextBlock& block)
{
    const Block attributes = blockAttributes(block.blockFormat());
    if (isObjectBlockType(attributes.type))
        return;
    // Gathered before anything is written, because setting formats splits and merges the fragments
    // being walked.
    std::vector<std::tuple<int, int, TextStyle>> pieces;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        pieces.emplace_back(it.fragment().position(), it.fragment().length(), charStyle(it.fragment().charFormat()));
    for (const auto& [from, length, style] : pieces) {
        cursor.setPosition(from);
        cursor.setPosition(from + length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(charFormat(style, attributes));
    }
    // Without a selection only this block's own character format is set, the one that governs an
    // empty block.
    cursor.setPosition(block.position());
    cursor.setBlockCharFormat(charFormat(TextStyle{}, attributes));
}

// Text without object characters, so a block holding just a divider, an image or a formula counts
// as empty.
QString textOf(const QTextBlock& block)
{
    QString text = block.text();
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

bool isObjectBlock(const QTextBlock& block)
{
    return isObjectBlockType(blockAttributes(block.blockFormat()).type);
}

// Where the change from `before` to `after` ends in `after`, none when the
// texts are the same. Plain text keeps one character per document position.
std::optional<int> endOfTextChange(const QString& before, const QString& after)
{
    if (before == after)
        return std::nullopt;
    // Example: from "abc" to "abXc" the shared prefix is 2 and the shared suffix 1, so the result
    // is 4 - 1 = 3, right behind the X. The other way round it is 3 - 1 = 2, where the X was.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    // The suffix may use only what the prefix left over. From "aa" to "aaa" the prefix takes both
    // characters, the suffix stays 0 and the result is 3.
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return int(after.size() - suffix);
}

// Position of the block's separator: the end of its text.
int endOf(const QTextBlock& block)
{
    // Qt counts the separator in the block's length: a block at 10 with the text "abc" has length
    // 4 and ends at 13.
    return block.position() + block.length() - 1;
}

} // namespace

EditorState::EditorState(const CardDocument& document, QObject* parent)
    : QObject(parent)
{
    // The position and counts that Qt passes are not needed; the handler compares revisions
    // instead.
    connect(&m_text, &QTextDocument::contentsChange, this, [this] { onContentsChange(); });
    // Block format changes add an undo step without a contents change.
    connect(&m_text, &QTextDocument::undoCommandAdded, this, [this] {
        // Outside a transaction a new undo command alone reports nothing; such edits are noticed
        // in onContentsChange.
        if (m_transactionDepth > 0)
            m_changedInTransaction = true;
    });
    load(document);
}

EditorState::~EditorState()
{
    // Sent from the destructor's body, while the document and the other members still exist for
    // listeners to read.
    emit closing();
}

CardDocument EditorState::documentFromStoredText(const QString& markdown)
{
    // Text that the parser rejects with CardMarkdownError opens as a single paragraph block; any
    // other exception goes on to the caller.
    try {
        return markdownToCompatibleDocument(markdown);
    } catch (const CardMarkdownError&) {
        return CardDocument{{paragraphBlock()}};
    }
}

void EditorState::load(const CardDocument& document)
{
    // While set, onContentsChange ignores what loadDocument does, so loading is not reported as an
    // edit.
    m_loading = true;
    loadDocument(m_text, document, m_opaque);
    m_text.clearUndoRedoStacks();
    // Later changes are measured against the loaded state; with an old revision here a mere layout
    // change could pass for an edit.
    m_revision = m_text.revision();
    m_loading = false;
    // A QTextDocument holds at least one text block, so this flag is what tells a card without
    // blocks from a card with one empty paragraph.
    m_noBlocks = document.blocks.empty();
    // Caret, pending style and typing position all refer to the replaced content, so none of them
    // may outlive it.
    m_typingEnd.reset();
    m_pending.clear();
    m_selection.reset();
    emit pendingStyleChanged();
    emit selectionChanged();
}

CardDocument EditorState::document() const
{
    if (m_noBlocks)
        return {};
    return readDocument(m_text, m_opaque);
}

void EditorState::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    emit editableChanged(editable);
}

void EditorState::setSelection(std::optional<EditorSelection> selection)
{
    if (selection) {
        // The character count includes the last separator, so the last caret position is one less:
        // for "abc" the count is 4 and the caret can stand at 0 to 3.
        const int last = m_text.characterCount() - 1;
        selection->anchor = std::clamp(selection->anchor, 0, last);
        selection->position = std::clamp(selection->position, 0, last);
    }
    if (m_selection == selection)
        return;
    m_selection = selection;
    // A caret that moved ends the word being typed, so the next character opens a new undo step.
    // insertText writes m_selection directly to get round this and the clearing of the pending
    // style below.
    m_typingEnd.reset();
    if (!m_pending.empty()) {
        m_pending.clear();
        emit pendingStyleChanged();
    }
    // Within a transaction listeners would see a half-made document, so the signal is left to the
    // Transaction's destructor.
    if (m_transactionDepth > 0)
        m_selectionMovedInTransaction = true;
    else
        emit selectionChanged();
}

std::optional<EditorSelection> EditorState::clampedSelection() const
{
    // A reader may run while the document has changed under the selection.
    auto selection = m_selection;
    // Only the returned copy is clamped; m_selection itself stays as it was.
    if (selection) {
        const int last = m_text.characterCount() - 1;
        selection->anchor = std::clamp(selection->anchor, 0, last);
        selection->position = std::clamp(selection->position, 0, last);
    }
    return selection;
}

std::vector<int> EditorState::selectedBlocks() const
{
    std::vector<int> blocks;
    const auto selection = clampedSelection();
    if (!selection || m_noBlocks)
        return blocks;
    // A selection ending at the very first position of a block includes that block, although none
    // of its text is selected.
    const int first = m_text.findBlock(selection->start()).blockNumber();
    const int last = m_text.findBlock(selection->end()).blockNumber();
    for (int n = first; n <= last; ++n)
        blocks.push_back(n);
    return blocks;
}

// Returns the last block nested under the given one, or the block itself when nothing is. With
// depths 0, 1, 2, 1, 0 the subtree of block 0 ends at 3 and that of block 1 at 2.
int EditorState::subtreeEnd(int blockNumber) const
{
    const int depth = blockDepthAt(blockNumber);
    int end = blockNumber;
    while (end + 1 < m_text.blockCount() && blockDepthAt(end + 1) > depth)
        ++end;
    return end;
}

std::optional<int> EditorState::lastLeafBlock() const
{
    if (m_noBlocks)
        return std::nullopt;
    // Starts from the last top-level block, not from the last block of the document. From there it
    // goes down only while the block has no text of its own but has nested blocks.
    int leaf = m_text.blockCount() - 1;
    while (leaf > 0 && blockDepthAt(leaf) > 0)
        --leaf;
    while (textOf(m_text.findBlockByNumber(leaf)).isEmpty() && subtreeEnd(leaf) > leaf) {
        // Walks back from the end of the subtree to the last direct child: with depths 0, 1, 2 it
        // goes from block 2 to block 1. This relies on depths growing by no more than one from a
        // block to the next, as normaliseNesting keeps them; with a skipped level no child would
        // match.
        const int childDepth = blockDepthAt(leaf) + 1;
        int child = subtreeEnd(leaf);
        while (blockDepthAt(child) != childDepth)
            --child;
        leaf = child;
    }
    return leaf;
}

// Gives the editor a caret at the end of the last leaf when it has none. Returns false only when
// there is neither a selection nor a block to put one in.
bool EditorState::ensureSelection()
{
    if (m_selection)
        return true;
    const auto leaf = lastLeafBlock();
    if (!leaf)
        return false;
    const QTextBlock block = m_text.findBlockByNumber(*leaf);
    setSelection(EditorSelection::caret(block.position() + block.length() - 1));
    return true;
}

void EditorState::setPendingStyle(InlineAttribute attribute, bool value)
{
    // A stored false matters as much as true: it switches off a style that the caret would
    // otherwise take over from the text before it.
    m_pending[attribute] = value;
    emit pendingStyleChanged();
}

Block EditorState::blockAt(int blockNumber) const
{
    return blockAttributes(m_text.findBlockByNumber(blockNumber).blockFormat());
}

int EditorState::blockDepthAt(int blockNumber) const
{
    return blockDepth(m_text.findBlockByNumber(blockNumber).blockFormat());
}

// Null when the block has no id or the id is not in the store. The pointer leads into m_opaque, a
// std::map, so adding other entries leaves it valid, but erasing this one does not.
const Block* EditorState::keptBlockAt(int blockNumber) const
{
    const QTextBlockFormat format = m_text.findBlockByNumber(blockNumber).blockFormat();
    if (!format.hasProperty(prop::opaqueId))
        return nullptr;
    const auto kept = m_opaque.find(format.intProperty(prop::opaqueId));
    return kept == m_opaque.end() ? nullptr : &kept->second;
}

bool EditorState::isAttributeActive(InlineAttribute attribute) const
{
    const auto selection = clampedSelection();
    if (!selection || m_noBlocks)
        return false;
    if (selection->isCollapsed()) {
        // A pending value wins over the text around the caret, as it does when insertText builds
        // the style.
        if (const auto pending = m_pending.find(attribute); pending != m_pending.end())
            return pending->second;
        const int at = selection->position;
        // At the start of a block there is no text to the left to continue, and insertText begins
        // with a plain style there too.
        if (m_text.findBlock(at).position() == at)
            return false;
        // QTextCursor takes only a non-const document; the cursor is used here just for reading.
        QTextCursor cursor(const_cast<QTextDocument*>(&m_text));
        cursor.setPosition(at);
        return hasAttribute(charStyle(cursor.charFormat()), attribute);
    }
    // A range counts as active only when each text piece in it has the style. `any` covers ranges
    // without text, such as a lone divider, where `all` would stay true.
    bool any = false;
    bool all = true;
    forEachTextPiece(m_text, selection->start(), selection->end(), [&](int, int, const TextStyle& style, const Block&) {
        any = true;
        all = all && hasAttribute(style, attribute);
    });
    return any && all;
}

bool EditorState::isBlockKindActive(BlockType type, std::optional<int> level) const
{
    const auto blocks = selectedBlocks();
    // Needed because all_of is true for an empty list.
    if (blocks.empty())
        return false;
    return std::all_of(blocks.begin(), blocks.end(), [&](int n) {
        const Block block = blockAt(n);
        if (block.type != type)
            return false;
        // The level counts for headings alone, and a missing one means 1 on both sides.
        return type != BlockType::heading || block.level.value_or(1) == level.value_or(1);
    });
}

QTextCursor EditorState::cursorForSelection() const
{
    QTextCursor cursor(const_cast<QTextDocument*>(&m_text));
    if (const auto selection = clampedSelection()) {
        // The anchor goes first, so a selection made backwards keeps its direction. Without a
        // selection the cursor stays at the start of the document.
        cursor.setPosition(selection->anchor);
        cursor.setPosition(selection->position, QTextCursor::KeepAnchor);
    }
    return cursor;
}

void EditorState::toggleAttribute(InlineAttribute attribute)
{
    if (!m_selection || !m_editable || m_noBlocks)
        return;
    // A partly bold range is not active, so the first toggle makes all of it bold and the next one
    // clears it.
    const bool value = !isAttributeActive(attribute);
    // With a bare caret there is no text to restyle: the value waits for the next typed text and
    // no undo step arises.
    if (m_selection->isCollapsed()) {
        setPendingStyle(attribute, value);
        return;
    }
    Transaction transaction(*this);
    setRangeAttribute(m_selection->start(), m_selection->end(), attribute, value);
}

void EditorState::setLink(const std::optional<QString>& href)
{
    if (!m_selection || m_selection->isCollapsed() || !m_editable || m_noBlocks)
        return;
    Transaction transaction(*this);
    // An empty href removes the link, while the other styles of each piece stay.
    restyleRange(m_selection->start(), m_selection->end(), [&href](TextStyle& style) { style.href = href; });
}

std::optional<QString> EditorState::linkAtSelection() const
{
    std::optional<QString> link;
    const auto selection = clampedSelection();
    if (!selection)
        return link;
    // A bare caret looks at the character before it: at 5 the range is [4, 5). At 0 there is none
    // before, so [0, 1) is read instead.
    const int start = selection->isCollapsed() ? std::max(0, selection->start() - 1) : selection->start();
    forEachTextPiece(m_text, start, std::max(start + 1, selection->end()),
                     [&](int, int, const TextStyle& style, const Block&) {
                         // The first link found in the range is kept and later ones are ignored.
                         if (!link)
                             link = style.href;
                     });
    return link;
}

void EditorState::setRangeAttribute(int start, int end, InlineAttribute attribute, bool value)
{
    restyleRange(start, end, [&](TextStyle& style) { setAttribute(style, attribute, value); });
}

void EditorState::restyleRange(int start, int end, const std::function<void(TextStyle&)>& change)
{
    // Collected first, because setting a format changes the fragments being visited. The positions
    // hold throughout, as formatting moves no text.
    std::vector<std::tuple<int, int, TextStyle, Block>> pieces;
    forEachTextPiece(m_text, start, end, [&](int from, int length, TextStyle style, const Block& block) {
        change(style);
        pieces.emplace_back(from, length, std::move(style), block);
    });
    QTextCursor cursor(&m_text);
    for (const auto& [from, length, style, block] : pieces) {
        cursor.setPosition(from);
        cursor.setPosition(from + length, QTextCursor::KeepAnchor);
        // Replaces the whole character format, so it has to be built from the full style read
        // above, not from the changed attribute alone.
        cursor.setCharFormat(charFormat(style, block));
    }
}

// Changes kind and attributes but keeps the text and the depth. Nested blocks are not touched, so
// callers that choose a kind without children must lift them or run normaliseNesting.
void EditorState::setBlockKind(int blockNumber, const Block& attributes)
{
    const QTextBlock block = m_text.findBlockByNumber(blockNumber);
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    setBlockAttributes(format, attributes, blockDepth(format));
    cursor.setBlockFormat(format);
    // The text still wears the look of the old kind until it is derived again.
    refreshLooks(cursor, m_text.findBlockByNumber(blockNumber));
}

void EditorState::shiftSubtree(int blockNumber, int by, bool includeSelf)
{
    // Fixed before the loop: once the block itself has moved, comparing depths would give another
    // end.
    const int end = subtreeEnd(blockNumber);
    for (int n = includeSelf ? blockNumber : blockNumber + 1; n <= end; ++n) {
        const QTextBlock block = m_text.findBlockByNumber(n);
        QTextBlockFormat format = block.blockFormat();
        // Depth stops at 0. The attributes are written back unchanged along with it because the
        // margins follow from both. Depths 1, 2, 2 shifted by -1 become 0, 1, 1.
        setBlockAttributes(format, blockAttributes(format), std::max(0, blockDepth(format) + by));
        QTextCursor(block).setBlockFormat(format);
    }
}

void EditorState::formatNode(BlockType type, std::optional<int> level)
{
    // Object kinds need an object character in the block, which setting a format does not provide.
    if (!m_editable || m_noBlocks || isObjectBlockType(type))
        return;
    const auto blocks = selectedBlocks();
    if (blocks.empty())
        return;
    const auto selection = m_selection;
    Transaction transaction(*this);
    // Goes from the last block to the first. When blocks at depths 0, 1, 2 all become paragraphs,
    // the middle one lifts the last to 1, then the first lifts both to 0.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (isObjectBlockType(blockAt(*it).type))
            continue;
        Block attributes;
        attributes.type = type;
        // The level is kept for headings only, with 1 when none is given.
        attributes.level = type == BlockType::heading ? std::optional<int>(level.value_or(1)) : std::nullopt;
        setBlockKind(*it, attributes);
        // Nested blocks stay: under a kind that holds none they follow as siblings.
        if (!canHoldChildren(type))
            shiftSubtree(*it, -1, false);
    }
    normaliseNesting();
    m_selection = selection;
}

void EditorState::insertNodesAfter(int blockNumber, const std::vector<Block>& blocks, std::optional<int> caretIn)
{
    if (!m_editable || m_noBlocks || blockNumber < 0 || blockNumber >= m_text.blockCount() || blocks.empty())
        return;
    Transaction transaction(*this);
    const int depth = blockDepthAt(blockNumber);
    // Insertion starts behind the whole subtree; placed right after the block itself, the new
    // siblings would take over its nested blocks.
    QTextCursor cursor(m_text.findBlockByNumber(subtreeEnd(blockNumber)));
    std::vector<int> starts;
    for (const auto& block : blocks) {
        cursor.movePosition(QTextCursor::EndOfBlock);
        insertBlockAfterCursor(cursor, block, depth, m_opaque);
        // Noted per inserted block so that caretIn can name one by its index. An index out of
        // range leaves the selection as it is.
        starts.push_back(cursor.block().position());
    }
    normaliseNesting(); // formats only: the positions stay
    if (caretIn && *caretIn >= 0 && *caretIn < static_cast<int>(starts.size()))
        setSelection(EditorSelection::caret(starts[*caretIn]));
}

void EditorState::insertDivider()
{
    const auto blocks = selectedBlocks();
    if (blocks.empty())
        return;
    Block divider;
    divider.type = BlockType::divider;
    // The caret goes to index 1, the paragraph, so that typing can go on below the divider.
    insertNodesAfter(blocks.front(), {divider, paragraphBlock()}, 1);
}

void EditorState::updateAttributes(int blockNumber, const std::function<void(Block&)>& change)
{
    if (!m_editable || m_noBlocks || blockNumber < 0 || blockNumber >= m_text.blockCount())
        return;
    Block attributes = blockAt(blockNumber);
    const Block before = attributes;
    change(attributes);
    // No difference means no transaction, hence no empty undo step and no signal.
    if (attributes == before)
        return;
    Transaction transaction(*this);
    setBlockKind(blockNumber, attributes);
}

void EditorState::indent()
{
    shiftSelection(1);
}

void EditorState::outdent()
{
    shiftSelection(-1);
}

void EditorState::shiftSelection(int by)
{
    if (!m_editable || m_noBlocks)
        return;
    const auto blocks = selectedBlocks();
    Transaction transaction(*this);
    int movedUntil = -1; // a moved block takes its nested blocks along
    for (const int n : blocks) {
        // With a list item and its nested item both selected, shifting the first moves both;
        // without this check the nested one would move twice.
        if (n <= movedUntil || !canShift(n, by))
            continue;
        movedUntil = subtreeEnd(n);
        shiftSubtree(n, by, true);
    }
    // An outdented heading or quote would hold the siblings after it.
    normaliseNesting();
}

bool EditorState::canShift(int blockNumber, int by) const
{
    const int depth = blockDepthAt(blockNumber);
    if (by < 0)
        return depth > 0;
    // Nesting goes under the previous sibling, when the card text reads it back.
    int sibling = blockNumber - 1;
    // Skips the nested blocks of an earlier sibling. With depths 0, 1, 1 block 2 finds sibling 1,
    // while block 1 stops at its parent, whose depth differs, and cannot go deeper.
    while (sibling >= 0 && blockDepthAt(sibling) > depth)
        --sibling;
    return sibling >= 0 && blockDepthAt(sibling) == depth && canHoldChildren(blockAt(sibling).type)
        && canBeNested(blockAt(blockNumber).type);
}

bool EditorState::applyBlockShortcut(QTextCursor& cursor)
{
    const QTextBlock block = cursor.block();
    const Block attributes = blockAttributes(block.blockFormat());
    if (attributes.type != BlockType::paragraph)
        return false;
    // The character just typed is already in the text, so this runs up to and including it.
    const QString before = block.text().left(cursor.position() - block.position());
    // Matches only when the marker and one space are all there is before the caret: "## " gives a
    // heading of level 2, "3. " a numbered item starting at 3. Nine digits at most still fit an
    // int.
    static const QRegularExpression pattern(QStringLiteral(R"(^(?:(#{1,6})|([*-])|(\d{1,9})\.|(\[ ?\])|(>)) $)"));
    const auto match = pattern.match(before);
    const int number = block.blockNumber();
    // The dashes must be the block's whole text, since the block turns into a divider and has no
    // room for anything else.
    if (before == QStringLiteral("---") && before == block.text()) {
        cursor.setPosition(block.position());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        Block divider;
        divider.type = BlockType::divider;
        setBlockKind(number, divider);
        // Lifts the nested blocks before the new paragraph goes in. The divider's subtree is then
        // just itself, so the paragraph lands directly below it.
        shiftSubtree(number, -1, false);
        QTextCursor object(m_text.findBlockByNumber(number));
        insertBlockContent(object, divider);
        insertNodesAfter(number, {paragraphBlock()}, 0);
        return true;
    }
    if (!match.hasMatch())
        return false;
    Block kind;
    if (match.hasCaptured(1)) {
        kind.type = BlockType::heading;
        kind.level = static_cast<int>(match.capturedLength(1));
    } else if (match.hasCaptured(2)) {
        kind.type = BlockType::bulletedList;
    } else if (match.hasCaptured(3)) {
        kind.type = BlockType::numberedList;
        kind.number = match.captured(3).toInt();
    } else if (match.hasCaptured(4)) {
        kind.type = BlockType::todoList;
    } else {
        kind.type = BlockType::quote;
    }
    cursor.setPosition(block.position());
    // Removes the marker only; text that stood behind the caret remains as the content of the new
    // kind.
    cursor.setPosition(block.position() + static_cast<int>(before.size()), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setBlockKind(number, kind);
    if (!canHoldChildren(kind.type))
        shiftSubtree(number, -1, false);
    setSelection(EditorSelection::caret(m_text.findBlockByNumber(number).position()));
    return true;
}

bool EditorState::applyInlineShortcut(QTextCursor& cursor)
{
    struct Mark
    {
        QRegularExpression pattern;
        int width;
        InlineAttribute attribute;
    };
    static const auto option = QRegularExpression::UseUnicodePropertiesOption;
    // Each pattern ends at the caret, so it fires when the closing mark is typed. The lookbehinds
    // keep the half-typed "**a*" from turning italic and leave names such as a_b_ alone; the
    // Unicode option extends that to letters outside ASCII.
    static const Mark marks[] = {
        {QRegularExpression(QStringLiteral(R"(\*\*([^*]+)\*\*$)"), option), 2, InlineAttribute::bold},
        {QRegularExpression(QStringLiteral(R"(~~([^~]+)~~$)"), option), 2, InlineAttribute::strikethrough},
        {QRegularExpression(QStringLiteral(R"(`([^`]+)`$)"), option), 1, InlineAttribute::code},
        {QRegularExpression(QStringLiteral(R"((?<![*\w])\*([^*\s][^*]*)\*$)"), option), 1, InlineAttribute::italic},
        {QRegularExpression(QStringLiteral(R"((?<![_\w])_([^_\s][^_]*)_$)"), option), 1, InlineAttribute::italic},
    };
    const QTextBlock block = cursor.block();
    if (isObjectBlockType(blockAttributes(block.blockFormat()).type))
        return false;
    const QString before = block.text().left(cursor.position() - block.position());
    for (const Mark& mark : marks) {
        const auto match = mark.pattern.match(before);
        if (!match.hasMatch())
            continue;
        const int start = block.position() + static_cast<int>(match.capturedStart(0));
        const int innerLength = static_cast<int>(match.capturedLength(1));
        QTextCursor edit(&m_text);
        // The closing mark goes first, so `start` stays valid for the opening one. With "**ab**"
        // at 0, positions 4 to 6 go, then 0 to 2, leaving "ab" with bold on [0, 2) and the caret
        // at 2.
        edit.setPosition(cursor.position() - mark.width);
        edit.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        edit.setPosition(start);
        edit.setPosition(start + mark.width, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        setRangeAttribute(start, start + innerLength, mark.attribute, true);
        // Written directly, because setSelection would also clear the other pending styles.
        m_selection = EditorSelection::caret(start + innerLength);
        // What is typed next is plain again.
        m_pending[mark.attribute] = false;
        return true;
    }
    return false;
}

void EditorState::insertText(const QString& text, bool shortcuts)
{
    if (!m_selection || !m_editable || text.isEmpty())
        return;
    // Typing groups into one undo step per word.
    const bool continuesWord = m_typingEnd && m_selection->isCollapsed() && m_selection->position == *m_typingEnd
        && m_transactionDepth == 0 && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
    // Typing "ab cd" letter by letter gives two undo steps, "ab" and " cd": the space opens a new
    // step and the letters after it join that one.
    Transaction transaction(*this, continuesWord);
    m_typingEnd.reset();
    // The text goes into the block that Qt keeps even for a card without blocks, so from here on
    // the card has one.
    m_noBlocks = false;
    const bool replacing = !m_selection->isCollapsed();
    QTextCursor cursor = caretForReplacing();
    const bool onObject = isObjectBlock(cursor.block());
    // Typed on an object: a new paragraph after it, or before it from its first position.
    if (onObject)
        cursor = paragraphBeside(cursor);
    if (replacing || onObject)
        normaliseNesting();
    // Read only now, since removing the selection and normalising may have changed which block the
    // caret is in.
    const Block attributes = blockAttributes(cursor.block().blockFormat());
    // New text continues the style to its left, but at the start of a block it begins plain.
    TextStyle style = cursor.position() == cursor.block().position() ? TextStyle{} : charStyle(cursor.charFormat());
    // Text typed behind a formula must not become part of it.
    style.formula.reset();
    for (const auto& [attribute, value] : m_pending)
        setAttribute(style, attribute, value);
    QString typed = text;
    // Qt would start a new block at a newline; a line separator keeps the break inside this one.
    typed.replace(QChar(u'\n'), QChar::LineSeparator);
    cursor.insertText(typed, charFormat(style, attributes));
    // A caret moved by typing keeps the pending style.
    const auto pending = m_pending;
    m_selection = EditorSelection::caret(cursor.position());
    bool restyled = false;
    // A space completes the block markers and a dash completes "---"; other endings can only close
    // an inline mark.
    if (shortcuts && (text.endsWith(u' ') || text.endsWith(u'-')))
        applyBlockShortcut(cursor);
    else if (shortcuts)
        restyled = applyInlineShortcut(cursor);
    // applyBlockShortcut moves the caret through setSelection, which clears the pending style, so
    // it is put back. After an inline shortcut the changed pending style is the wanted one.
    if (!restyled && pending != m_pending)
        m_pending = pending;
    // Remembered only for typing with shortcuts on and when the caret still follows the text;
    // pasted text and soft breaks do not start a word to be continued.
    if (m_selection->position == cursor.position() && shortcuts)
        m_typingEnd = cursor.position();
    // m_selection was set without setSelection, so the move has to be announced by hand.
    m_selectionMovedInTransaction = true;
    if (restyled)
        emit pendingStyleChanged();
}

// In other kinds the break stays within the block, as insertText turns the newline into a line
// separator.
void EditorState::insertSoftBreak()
{
    // A heading is one line in card text: a break there starts a new block.
    if (m_selection && blockAt(m_text.findBlock(clampedSelection()->position).blockNumber()).type == BlockType::heading)
        splitBlock();
    else
        insertText(QString(QChar(u'\n')), false);
}

void EditorState::pastePlainText(const QString& text)
{
    if (!m_selection || !m_editable || text.isEmpty())
        return;
    // Holds the nested splitBlock and insertText calls together, so the whole paste is one undo
    // step.
    Transaction transaction(*this);
    QString normalised = text;
    // Pairs are replaced before single carriage returns, or each "\r\n" would give two breaks.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QChar(u'\r'), QChar(u'\n'));
    normalised.replace(QChar(u'\t'), QChar(u' '));
    const QStringList lines = normalised.split(QChar(u'\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // An empty line ends a top-level list: pasting "a\n\nb" into an empty item, the second
        // split finds an empty item and turns it into a paragraph, which receives the b.
        if (i > 0)
            splitBlock();
        insertText(lines[i], false);
    }
}

CardDocument EditorState::selectedDocument() const
{
    if (!m_selection || m_selection->isCollapsed() || m_noBlocks)
        return {};
    return readDocumentRange(m_text, m_opaque, m_selection->start(), m_selection->end());
}

void EditorState::pasteDocument(const CardDocument& document)
{
    if (!m_selection || !m_editable || document.blocks.empty())
        return;
    // Pre-order with depths relative to the pasted top level.
    std::vector<std::pair<Block, int>> flat;
    const std::function<void(const std::vector<Block>&, int)> flatten = [&](const std::vector<Block>& blocks,
                                                                            int depth) {
        for (const auto& block : blocks) {
            Block alone = block;
            // A table keeps its children because it is stored whole; children of other kinds
            // become entries of their own, one level deeper.
            if (block.type != BlockType::table)
                alone.children.clear();
            flat.emplace_back(std::move(alone), depth);
            if (block.type != BlockType::table)
                flatten(block.children, depth + 1);
        }
    };
    flatten(document.blocks, 0);

    Transaction transaction(*this);
    m_noBlocks = false;
    QTextCursor cursor = caretForReplacing();
    if (isObjectBlock(cursor.block()))
        cursor = paragraphBeside(cursor);
    const Block here = blockAttributes(cursor.block().blockFormat());
    std::size_t next = 0;
    // Leading text flows into the block at the caret and takes on its kind and level, so pasting a
    // word from a heading into a list item makes no heading. A leading object needs a block of its
    // own.
    if (!isObjectBlockType(flat.front().first.type)) {
        Block first = flat.front().first;
        first.type = here.type;
        first.level = here.level;
        insertBlockContent(cursor, first);
        next = 1;
    }
    if (next < flat.size()) {
        // The text after the caret moves below the pasted blocks.
        if (!cursor.atBlockEnd()) {
            // insertBlock leaves the cursor in the lower half, so it is brought back to the end of
            // the upper one, where the pasted blocks are to follow.
            cursor.insertBlock(cursor.block().blockFormat());
            cursor.movePosition(QTextCursor::PreviousBlock);
            cursor.movePosition(QTextCursor::EndOfBlock);
        }
        // Pasted depths are counted from the block at the caret; levels that turn out illegal
        // there are corrected by normaliseNesting.
        const int depth = blockDepth(cursor.block().blockFormat());
        for (; next < flat.size(); ++next) {
            auto& [block, relative] = flat[next];
            insertBlockAfterCursor(cursor, block, depth + relative, m_opaque);
        }
    }
    normaliseNesting();
    setSelection(EditorSelection::caret(cursor.position()));
}

void EditorState::splitBlock()
{
    if (!m_selection || !m_editable)
        return;
    Transaction transaction(*this);
    m_noBlocks = false;
    QTextCursor cursor = caretForReplacing();
    if (isObjectBlock(cursor.block())) {
        // Enter before an object opens a paragraph above it, after one below it.
        cursor = paragraphBeside(cursor);
        normaliseNesting();
        setSelection(EditorSelection::caret(cursor.position()));
        return;
    }
    const QTextBlock block = cursor.block();
    const int number = block.blockNumber();
    const Block attributes = blockAttributes(block.blockFormat());
    const bool atStart = cursor.position() == block.position();
    const bool empty = block.text().isEmpty();

    // Enter in an empty item leaves the list bit by bit: at depth 1 the first press moves it to 0,
    // the second makes it a plain paragraph.
    if (empty && attributes.type != BlockType::paragraph) {
        if (blockDepthAt(number) > 0)
            shiftSubtree(number, -1, true);
        else
            setBlockKind(number, Block{});
        normaliseNesting();
        setSelection(EditorSelection::caret(block.position()));
        return;
    }
    Block next = attributes;
    // A heading is not continued: what follows it is a plain paragraph, while other kinds repeat.
    if (attributes.type == BlockType::heading)
        next = Block{};
    // A split to-do item does not pass its tick on to the new one.
    next.checked = false;
    QTextBlockFormat format = block.blockFormat();
    if (atStart && !empty) {
        // The text moves down with its own format, tick included, and `number` now names the empty
        // block left above it, which gets the kind set below.
        cursor.insertBlock(format);
        Block above = attributes.type == BlockType::heading ? Block{} : next;
        setBlockKind(number, above);
    } else {
        setBlockAttributes(format, next, blockDepth(format));
        cursor.insertBlock(format);
        // The part that was split off still has the look of the old kind, such as heading text now
        // in a paragraph.
        refreshLooks(cursor, cursor.block());
    }
    normaliseNesting();
    setSelection(EditorSelection::caret(cursor.position()));
}

// Returns where new content goes, after removing a selected range. It neither stores the caret nor
// mends the nesting, so callers must run normaliseNesting and set the selection.
QTextCursor EditorState::caretForReplacing()
{
    const auto selection = clampedSelection();
    QTextCursor cursor(&m_text);
    if (selection)
        cursor.setPosition(selection->isCollapsed() ? selection->position
                                                    : removeRange(selection->start(), selection->end()));
    return cursor;
}

QTextCursor EditorState::paragraphBeside(const QTextCursor& onObject)
{
    const QTextBlock object = onObject.block();
    const int depth = blockDepth(object.blockFormat());
    // The position before the object character opens a block above; the one behind it falls
    // through to a block below.
    if (onObject.position() == object.position())
        return openBlockBefore(object.blockNumber(), Block{}, depth);
    QTextCursor cursor(&m_text);
    cursor.setPosition(endOf(object));
    insertBlockAfterCursor(cursor, paragraphBlock(), depth, m_opaque);
    return cursor;
}

QTextCursor EditorState::openBlockBefore(int blockNumber, const Block& attributes, int depth)
{
    const QTextBlock target = m_text.findBlockByNumber(blockNumber);
    QTextBlockFormat format;
    setBlockAttributes(format, attributes, depth);
    const QTextCharFormat plain = charFormat(TextStyle{}, attributes);
    QTextCursor cursor(&m_text);
    if (blockNumber > 0) {
        // Splitting at the end of the previous block creates the new one there, so the target
        // keeps its formats.
        cursor.setPosition(target.position() - 1);
        cursor.insertBlock(format, plain);
        return cursor;
    }
    // Before the first block: the block moves down with its own formats.
    const QTextBlockFormat targetFormat = target.blockFormat();
    const QTextCharFormat targetChar = target.charFormat();
    cursor.setPosition(0);
    // No earlier block can be split here, so the target's content is pushed down into a block
    // given copies of its formats, and the empty block left at 0 takes the new ones.
    cursor.insertBlock(targetFormat, targetChar);
    cursor.setPosition(0);
    cursor.setBlockFormat(format);
    cursor.setBlockCharFormat(plain);
    return cursor;
}

// Removes whole blocks by number, both ends included, and leaves the nesting to the caller. An
// empty range is allowed: removeRange asks for f + 1 to l - 1 even when the two blocks are
// neighbours.
void EditorState::removeBlocks(int first, int last)
{
    if (first > last)
        return;
    QTextCursor cursor(&m_text);
    // A QTextDocument cannot lose its last block, so it is emptied and reset to a plain block at
    // depth 0.
    if (first == 0 && last == m_text.blockCount() - 1) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        QTextBlockFormat format;
        setBlockAttributes(format, Block{}, 0);
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormat(TextStyle{}, Block{}));
        return;
    }
    const QTextBlock from = m_text.findBlockByNumber(first);
    const QTextBlock to = m_text.findBlockByNumber(last);
    // The neighbour that stays takes back its formats, whichever the removal kept.
    const QTextBlock kept = first > 0 ? from.previous() : to.next();
    // Copied before the removal, as the kept block may come out of it with the formats of a
    // removed one.
    const QTextBlockFormat keptFormat = kept.blockFormat();
    const QTextCharFormat keptChar = kept.charFormat();
    if (first > 0) {
        // The separator before the removed blocks goes with them. With "ab" at 0 and "cd" at 3,
        // removing the second block deletes 2 to 5 and leaves "ab".
        cursor.setPosition(endOf(kept));
        cursor.setPosition(endOf(to), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(0);
        cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    cursor.setBlockFormat(keptFormat);
    cursor.setBlockCharFormat(keptChar);
}

// Empties an object block and makes it a plain paragraph at the same depth. A table's entry stays
// in m_opaque here, so the block can find it again after an undo.
void EditorState::objectToParagraph(int blockNumber)
{
    const QTextBlock block = m_text.findBlockByNumber(blockNumber);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setBlockKind(blockNumber, Block{});
}

// Merges two text blocks by deleting the separator between them. Callers make sure that neither is
// an object block, since an object must stay alone in its block.
void EditorState::joinWithNext(int blockNumber)
{
    QTextCursor cursor(&m_text);
    cursor.setPosition(endOf(m_text.findBlockByNumber(blockNumber)));
    cursor.deleteChar();
    // The joined text may come from another kind, so its look is derived again from the format the
    // block ended up with.
    refreshLooks(cursor, m_text.findBlockByNumber(blockNumber));
}

// Deletes a range and returns where the caret belongs, without setting it or mending the nesting.
// Text blocks at both ends are trimmed, the blocks between go whole, and two text ends are joined.
int EditorState::removeRange(int start, int end)
{
    const int last = m_text.characterCount() - 1;
    start = std::clamp(start, 0, last);
    end = std::clamp(end, 0, last);
    if (start >= end)
        return start;
    const QTextBlock firstBlock = m_text.findBlock(start);
    const QTextBlock lastBlock = m_text.findBlock(end);
    const int f = firstBlock.blockNumber();
    const int l = lastBlock.blockNumber();
    QTextCursor cursor(&m_text);
    const auto removeText = [&cursor](int from, int to) {
        if (from >= to)
            return;
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    };
    if (f == l) {
        if (!isObjectBlock(firstBlock)) {
            removeText(start, end);
            return start;
        }
        // A non-empty range within an object block covers its one character, so the object goes
        // and an empty paragraph stays.
        objectToParagraph(f);
        return m_text.findBlockByNumber(f).position();
    }
    const bool firstIsObject = isObjectBlock(firstBlock);
    const bool lastIsObject = isObjectBlock(lastBlock);
    // An object goes when its character is in the range; text blocks keep what is outside it.
    const bool firstGoes = firstIsObject && start == firstBlock.position();
    // An object at p fills p to p + 1: a range ending at p stops before it, one ending at p + 1
    // includes it.
    const bool lastGoes = lastIsObject && end > lastBlock.position();
    const int firstEnd = endOf(firstBlock);
    // The far end is trimmed first, so the positions in the first block are still right for the
    // second cut.
    if (!lastIsObject)
        removeText(lastBlock.position(), end);
    if (!firstIsObject)
        removeText(start, firstEnd);
    if (firstGoes && lastGoes) {
        // Nothing of the range is left: an empty paragraph takes its place.
        removeBlocks(f + 1, l);
        objectToParagraph(f);
        return m_text.findBlockByNumber(f).position();
    }
    removeBlocks(firstGoes ? f : f + 1, lastGoes ? l : l - 1);
    // The blocks before the old last one are gone, or it is gone itself, so number f now names
    // what follows the range.
    if (firstGoes)
        return m_text.findBlockByNumber(f).position();
    if (!firstIsObject && !lastIsObject) {
        // With "abc" at 0 and "def" at 4, removing 1 to 6 first leaves "a" and "f", then joins
        // them to "af" with the caret at 1.
        joinWithNext(f);
        return start;
    }
    if (firstIsObject)
        return lastGoes ? m_text.findBlockByNumber(f).position() + 1 : m_text.findBlockByNumber(f + 1).position();
    return start;
}

void EditorState::normaliseNesting()
{
    std::vector<BlockType> open; // the kinds of the open ancestors, by depth
    for (QTextBlock block = m_text.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const Block attributes = blockAttributes(format);
        const int depth = blockDepth(format);
        // A block can be at most one level below the one before it: after a top-level list item,
        // depth 2 becomes 1.
        int legal = std::min(depth, static_cast<int>(open.size()));
        // Climbs until the ancestor at that level may hold this kind; top level is open to all
        // kinds.
        while (legal > 0 && !(canHoldChildren(open[legal - 1]) && canBeNested(attributes.type)))
            --legal;
        // Only formats that differ are written, so a well-formed document gains no undo commands
        // from this pass.
        if (legal != depth) {
            QTextBlockFormat moved = format;
            setBlockAttributes(moved, attributes, legal);
            QTextCursor(block).setBlockFormat(moved);
        }
        // Closes the ancestors at this level and deeper, then makes this block the open one at its
        // own depth.
        open.resize(legal);
        open.push_back(attributes.type);
    }
}

void EditorState::removeSelection()
{
    const auto selection = clampedSelection();
    if (!selection || selection->isCollapsed() || !m_editable || m_noBlocks)
        return;
    Transaction transaction(*this);
    const int caret = removeRange(selection->start(), selection->end());
    normaliseNesting();
    setSelection(EditorSelection::caret(caret));
}

void EditorState::moveSelection(int position)
{
    const auto selection = clampedSelection();
    if (!selection || selection->isCollapsed() || !m_editable || m_noBlocks)
        return;
    // Dropping onto the selection or at its edges changes nothing.
    if (position >= selection->start() && position <= selection->end())
        return;
    // Has to be read before the removal below takes the content away.
    const CardDocument moved = selectedDocument();
    Transaction transaction(*this);
    // Follows the removal of the selection before it.
    QTextCursor target(&m_text);
    target.setPosition(std::clamp(position, 0, m_text.characterCount() - 1));
    removeRange(selection->start(), selection->end());
    normaliseNesting();
    // pasteDocument pastes at m_selection, so the shifted drop point is stored first. If 3 to 6
    // was removed and the drop was at 10 in the same block, the target is now 7.
    m_selection = EditorSelection::caret(target.position());
    pasteDocument(moved);
}

void EditorState::deleteBackward(DeleteUnit unit)
{
    if (!m_selection || !m_editable)
        return;
    if (!m_selection->isCollapsed()) {
        removeSelection();
        return;
    }
    Transaction transaction(*this);
    const int at = clampedSelection()->position;
    const QTextBlock block = m_text.findBlock(at);
    const int number = block.blockNumber();
    const Block attributes = blockAttributes(block.blockFormat());
    // The caret stands behind the object, so the object goes and leaves an empty paragraph in its
    // place.
    if (isObjectBlockType(attributes.type) && at > block.position()) {
        objectToParagraph(number);
        normaliseNesting();
        setSelection(EditorSelection::caret(block.position()));
        return;
    }
    if (at != block.position()) {
        QTextCursor cursor(&m_text);
        cursor.setPosition(at);
        cursor.movePosition(unit == DeleteUnit::word ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter,
                            QTextCursor::KeepAnchor);
        // A word step may run into the block before; the selection is cut back so that only this
        // block loses text.
        if (cursor.position() < block.position())
            cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        setSelection(EditorSelection::caret(cursor.position()));
        return;
    }
    // At the start of a block each press undoes one thing: first the kind, then the depth, and
    // only then the border to the block before.
    if (attributes.type != BlockType::paragraph && !isObjectBlockType(attributes.type)) {
        setBlockKind(number, Block{});
        normaliseNesting();
        return;
    }
    if (blockDepthAt(number) > 0) {
        shiftSubtree(number, -1, true);
        normaliseNesting();
        return;
    }
    if (number == 0)
        return;
    const QTextBlock previous = block.previous();
    if (isObjectBlock(previous) || (isObjectBlockType(attributes.type) && previous.text().isEmpty())) {
        // The object before goes whole; before an object an empty block goes.
        removeBlocks(number - 1, number - 1);
        normaliseNesting();
        // After the removal the caret's block has moved up by one number.
        setSelection(EditorSelection::caret(m_text.findBlockByNumber(number - 1).position()));
        return;
    }
    if (isObjectBlockType(attributes.type)) {
        // Nothing joins an object: the caret steps over to the text before it.
        setSelection(EditorSelection::caret(endOf(previous)));
        return;
    }
    // Taken before the join: with "ab" and "cd" the caret lands at 2, between the two parts of
    // "abcd".
    const int joinedAt = endOf(previous);
    joinWithNext(number - 1);
    normaliseNesting();
    setSelection(EditorSelection::caret(joinedAt));
}

void EditorState::deleteForward(DeleteUnit unit)
{
    if (!m_selection || !m_editable)
        return;
    if (!m_selection->isCollapsed()) {
        removeSelection();
        return;
    }
    Transaction transaction(*this);
    const int at = clampedSelection()->position;
    const QTextBlock block = m_text.findBlock(at);
    const int number = block.blockNumber();
    // The next character or word of a block's text, from `from` on; the caret stays at `at`.
    const auto removeAhead = [&](const QTextBlock& text, int from) {
        QTextCursor cursor(&m_text);
        cursor.setPosition(from);
        cursor.movePosition(unit == DeleteUnit::word ? QTextCursor::NextWord : QTextCursor::NextCharacter,
                            QTextCursor::KeepAnchor);
        // Moving by a word can leave the block or, at the end of the document, not move at all; in
        // both cases the deletion ends at the end of the block's text.
        if (cursor.position() > endOf(text) || cursor.position() <= from)
            cursor.setPosition(endOf(text), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        setSelection(EditorSelection::caret(at));
    };
    const bool onObject = isObjectBlock(block);
    // Before the object its own character is what lies ahead, so the object is replaced by an
    // empty paragraph.
    if (onObject && at == block.position()) {
        objectToParagraph(number);
        normaliseNesting();
        setSelection(EditorSelection::caret(block.position()));
        return;
    }
    if (!onObject && at < endOf(block)) {
        removeAhead(block, at);
        return;
    }
    const QTextBlock next = block.next();
    if (!next.isValid())
        return;
    if (onObject) {
        // After an object what follows goes, never the object: an empty block
        // or an object whole, else the start of the text (nothing joins an object).
        if (isObjectBlock(next) || next.text().isEmpty()) {
            removeBlocks(number + 1, number + 1);
            normaliseNesting();
            setSelection(EditorSelection::caret(at));
        } else {
            // The object stays between the caret and the shrinking text, so repeated presses eat
            // the text from its start.
            removeAhead(next, next.position());
        }
        return;
    }
    if (isObjectBlock(next)) {
        if (block.text().isEmpty()) {
            // An empty block before an object goes; the caret stays before the object.
            removeBlocks(number, number);
            normaliseNesting();
            // The object has taken over the number of the removed block.
            setSelection(EditorSelection::caret(m_text.findBlockByNumber(number).position()));
        } else {
            // Text cannot join an object, so the object after it goes whole and the caret stays at
            // the end of the text.
            removeBlocks(number + 1, number + 1);
            normaliseNesting();
            setSelection(EditorSelection::caret(at));
        }
        return;
    }
    joinWithNext(number);
    normaliseNesting();
    setSelection(EditorSelection::caret(at));
}

void EditorState::undo()
{
    stepHistory(true);
}

void EditorState::redo()
{
    stepHistory(false);
}

void EditorState::stepHistory(bool back)
{
    if (!m_editable || !(back ? canUndo() : canRedo()))
        return;
    Transaction transaction(*this);
    // Stepping through history adds no undo command, so a step that changes only block formats
    // could pass unnoticed; the flag is set by hand.
    m_changedInTransaction = true;
    const QString before = m_text.toPlainText();
    if (back)
        m_text.undo();
    else
        m_text.redo();
    // Qt's own cursor is left at the document's start when the step ends on
    // a format change (every typing step restyles its block), so the caret
    // goes to the end of what the step changed in the text. A step that
    // changed formats only keeps the selection.
    if (const std::optional<int> at = endOfTextChange(before, m_text.toPlainText()))
        setSelection(EditorSelection::caret(*at));
    else
        setSelection(clampedSelection());
}

// Runs a change that must not count as an edit. The old flag is restored, not cleared, so calls
// may nest or run during a load, and the revision is taken over so that the change is not noticed
// later.
void EditorState::withoutTransaction(const std::function<void()>& change)
{
    const bool loading = m_loading;
    m_loading = true;
    change();
    m_loading = loading;
    m_revision = m_text.revision();
}

void EditorState::onContentsChange()
{
    if (m_loading)
        return;
    // Inside our own transactions every change counts (format changes keep
    // the revision); outside them a change of layout only, such as an input
    // method's composition, is no edit.
    const bool edited = m_text.revision() != m_revision;
    // Updated inside transactions too, so that our own edits are not mistaken for outside ones at
    // the next layout change.
    m_revision = m_text.revision();
    if (m_transactionDepth > 0) {
        m_changedInTransaction = true;
        return;
    }
    if (!edited)
        return;
    // An edit made directly on the document gives the card content, so it has blocks from now on.
    m_noBlocks = false;
    emit transactionApplied();
}

} // namespace bw
