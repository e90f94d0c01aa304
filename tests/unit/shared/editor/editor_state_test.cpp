/*
 * Drives EditorState directly, without a widget: each test loads a card, sets a selection, calls
 * the commands that keys and toolbar would use, and compares the result. Most results are compared
 * as Markdown, where an empty paragraph appears as U+2800; some are compared as blocks, selections
 * or numbers of transactions. Positions are those of the state's text document, in which nested
 * blocks follow their parent as blocks of their own and each block end takes one position.
 * Commands act on the current selection, so it has to be set before them.
 */
#include "app/shared/editor/editor_state.h"

#include <functional>
#include <random>

#include <QSignalSpy>
#include <QTextBlock>

#include <gtest/gtest.h>

#include "app/shared/card_markdown/card_markdown.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

namespace bw {
// GoogleTest finds this by argument-dependent lookup, which is why it stands in bw and not in the
// unnamed namespace below. A failed comparison then prints both cards as JSON.
inline void PrintTo(const CardDocument& d, std::ostream* os)
{
    *os << documentToJson(d).toStdString();
}
} // namespace bw

namespace {

// Starts from a paragraph and changes its type, so all fields not set here keep the values
// paragraphBlock() gives them.
Block block(BlockType type, const QString& text = {}, std::vector<Block> children = {})
{
    Block b = paragraphBlock(text);
    b.type = type;
    // Dividers and images carry no text, so any runs that came with the paragraph are dropped.
    if (type == BlockType::divider || type == BlockType::image)
        b.delta.clear();
    b.children = std::move(children);
    return b;
}

Block heading(int level, const QString& text)
{
    Block b = block(BlockType::heading, text);
    b.level = level;
    return b;
}

// Brings runs into the form the state gives back: empty runs are gone and neighbours of equal
// style are one. Bold "a", an empty run and bold "b" become a single bold "ab", since the empty
// run is skipped before its style can separate the two.
Delta merged(const Delta& delta)
{
    Delta out;
    for (const auto& run : delta) {
        if (run.text.isEmpty())
            continue;
        // Each formula is a run of its own.
        if (!out.empty() && out.back().style == run.style && !run.style.formula)
            out.back().text += run.text;
        else
            out.push_back(run);
    }
    return out;
}

// Changes the blocks in place, nested ones included.
void mergeRuns(std::vector<Block>& blocks)
{
    for (auto& b : blocks) {
        b.delta = merged(b.delta);
        // The blocks inside a table are left as they were made, so its cells have to come back
        // exactly and not just with merged runs.
        if (b.type != BlockType::table)
            mergeRuns(b.children);
    }
}

// Makes cards with every block kind and style the state has to carry, including combinations that
// Markdown might not keep. The test using it never goes through Markdown, so the documents need
// not be writable as card text.
struct RandomDocument
{
    std::mt19937 random;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    Delta delta()
    {
        // The pieces include a lone space, a line break inside a run, text without Latin letters
        // and the "$" that formulas use, since these are the ones most easily lost or split on the
        // way through a text document.
        static const QString pieces[] = {u"a"_s, u"词语"_s, u"two words"_s, u" "_s, u"x\ny"_s, u"$"_s};
        Delta d;
        // Zero to three runs, so blocks without any text come up as well.
        const int runs = pick(4);
        for (int i = 0; i < runs; ++i) {
            TextRun run{pieces[pick(6)]};
            run.style.bold = pick(2);
            run.style.italic = pick(3) == 0;
            run.style.underline = pick(3) == 0;
            run.style.strikethrough = pick(4) == 0;
            run.style.code = pick(5) == 0;
            if (pick(5) == 0)
                run.style.href = u"http://h/l"_s;
            // About half of the "$" runs become formulas. The assignment replaces the whole style,
            // so a formula carries no bold, link or other style picked above; the rest stay
            // ordinary text that happens to be a dollar sign.
            if (run.text == u"$"_s && pick(2))
                run.style = TextStyle{.formula = u"x^2"_s};
            d.push_back(run);
        }
        return d;
    }

    // Fills in only the fields that belong to the kind drawn, then adds text and nested blocks
    // where the kind allows them.
    Block node(int depth)
    {
        static const BlockType types[] = {BlockType::paragraph,    BlockType::heading,  BlockType::bulletedList,
                                          BlockType::numberedList, BlockType::todoList, BlockType::quote,
                                          BlockType::divider,      BlockType::image,    BlockType::table};
        Block b;
        b.type = types[pick(9)];
        switch (b.type) {
        case BlockType::heading:
            b.level = 1 + pick(6);
            break;
        case BlockType::numberedList:
            // Half of the numbered items have no number, so both the absent and the explicit form
            // are tried.
            if (pick(2))
                b.number = 1 + pick(9);
            break;
        case BlockType::todoList:
            b.checked = pick(2);
            break;
        case BlockType::image:
            b.url = u"http://h/i.png"_s;
            b.align = static_cast<ImageAlign>(pick(3));
            // Absent in half of the images, otherwise 120 to 319.
            if (pick(2))
                b.width = 120 + pick(200);
            break;
        case BlockType::table:
            b.rowsLen = 1;
            b.colsLen = 2;
            // One cell for each of the two columns. The position is set explicitly, as the
            // comparison covers the cells' fields too.
            for (int c = 0; c < 2; ++c) {
                Block cell{.type = BlockType::tableCell, .children = {paragraphBlock(u"c"_s)}};
                cell.colPosition = c;
                b.children.push_back(cell);
            }
            break;
        default:
            break;
        }
        // Object blocks get no runs; the state has no place to keep text on them.
        if (!isObjectBlockType(b.type))
            b.delta = delta();
        // Nested blocks are made at depth 1 to 3, so a card has four levels at most and the
        // recursion ends. One block in three that can hold children gets one or two.
        if (canHoldChildren(b.type) && depth < 3) {
            const int children = pick(3) == 0 ? 1 + pick(2) : 0;
            for (int i = 0; i < children; ++i)
                b.children.push_back(node(depth + 1));
        }
        return b;
    }

    CardDocument document()
    {
        CardDocument d;
        const int blocks = 1 + pick(6);
        for (int i = 0; i < blocks; ++i)
            d.blocks.push_back(node(0));
        return d;
    }
};

// Turns a block number and an offset into a document position. Numbers count nested blocks in
// reading order: with "p" and an item "a" holding "b", "b" is block 2. With "one" and "two", block
// 1 starts at 4, so offset 3 gives 7. The block must exist.
int positionIn(const EditorState& state, int blockNumber, int offset)
{
    return state.textDocument()->findBlockByNumber(blockNumber).position() + offset;
}

} // namespace

// A card put into the state and taken out again must be equal in all fields. Runs are the
// exception: the text document does not keep the border between neighbours of equal style, so the
// expected card is merged first.
TEST(EditorState, ARandomDocumentReadsBackEqualModuloMergedRuns)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        // The seed is also the trace, so a failure names the card that caused it.
        RandomDocument generator{std::mt19937(seed)};
        CardDocument original = generator.document();
        const EditorState state(original);
        // Done after the state is built, so the state is given the unmerged runs and has to cope
        // with them.
        mergeRuns(original.blocks);
        ASSERT_EQ(state.document(), original);
    }
}

// The yardstick is the text the codec writes for the card as read, not the stored string. A change
// the codec makes by itself is therefore not held against the state.
TEST(EditorState, StoredFormsReSaveByteForByteWhenUntouched)
{
    // One entry for each form a card may hold: no text at all, the marker of an empty paragraph
    // alone and between others, nested and numbered lists, an item with further paragraphs,
    // objects, and each inline style.
    const QString stored[] = {
        u""_s,
        u"\u2800\n"_s,
        u"a\n\n\u2800\n\nb\n"_s,
        u"# h"_s,
        u"## h\n\np\n"_s,
        u"* a\n\t* b\n\t\t* c\n"_s,
        u"* a\n\tx\n\n\ty\n"_s,
        u"1. a\n\n1. b\n"_s,
        u"3. a\n"_s,
        u"- [x] t\n\n- [ ] u\n\n- [ ] \n"_s,
        u"> q\n"_s,
        u"a\n\n---\n\nb\n"_s,
        u"![](u)\n\nx\n"_s,
        u"|a|b|\n|-|-|\n|c|d|\n\np\n"_s,
        u"a\nb\n"_s,
        u"**<u>[t](h)</u>**\n"_s,
        u"a**b**c\n"_s,
        u"$x^2$\n"_s,
        u"`x`\n"_s,
        u"~~x~~\n"_s,
        u"中文_斜体_中文\n"_s,
    };
    for (const QString& text : stored) {
        SCOPED_TRACE(text.toStdString());
        const CardDocument read = markdownToCompatibleDocument(text);
        const EditorState state(read);
        EXPECT_EQ(documentToCompatibleMarkdown(state.document()), documentToCompatibleMarkdown(read));
    }
}

TEST(EditorState, LoadingIsNoTransactionAndEveryEditIsOne)
{
    EditorState state;
    QSignalSpy transactions(&state, &EditorState::transactionApplied);
    // Loading starts afresh: no signal, no selection and nothing to undo. If it could be undone,
    // Ctrl+Z in a newly opened card would empty it.
    state.load(CardDocument{{paragraphBlock(u"one"_s), paragraphBlock(u"two"_s)}});
    EXPECT_EQ(transactions.count(), 0);
    EXPECT_FALSE(state.selection().has_value());
    EXPECT_FALSE(state.canUndo());

    // Runs from the start of "one" to the end of "two", positions 0 to 7. Selecting is not an edit
    // and must send no signal either.
    state.setSelection(EditorSelection{0, positionIn(state, 1, 3)});
    EXPECT_EQ(transactions.count(), 0);
    state.toggleAttribute(InlineAttribute::bold);
    EXPECT_EQ(transactions.count(), 1);
    state.formatNode(BlockType::quote);
    EXPECT_EQ(transactions.count(), 2);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"> **one**\n\n> **two**\n"_s);

    // The two edits come back one at a time, the quote first and then the bold, which shows that
    // each was an undo step of its own.
    state.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"**one**\n\n**two**\n"_s);
    state.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"one\n\ntwo\n"_s);
    state.redo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"**one**\n\n**two**\n"_s);
}

TEST(EditorState, TypingIsUndoneAWordAtATimeAndACaretMoveStartsANewStep)
{
    EditorState state(CardDocument{{paragraphBlock()}});
    state.setSelection(EditorSelection::caret(0));
    // One call for each character, as when typing: the grouping into words has to come from the
    // state and not from the size of the inserted text.
    for (const QChar ch : u"ab cd"_s)
        state.insertText(QString(ch));
    // Puts the caret between "a" and "b". The "x" typed there is a step of its own, although no
    // space separates it from the typing before.
    state.setSelection(EditorSelection::caret(1));
    state.insertText(u"x"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"axb cd\n"_s);
    // Three undos take back "x", then " cd", then "ab": the space belongs to the word that follows
    // it.
    state.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"ab cd\n"_s);
    state.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"ab\n"_s);
    state.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"\u2800\n"_s);
}

// Ctrl+Z and redo leave the caret at the change they undid or redid, here
// always in the second paragraph, never at the start of the card.
TEST(EditorState, UndoAndRedoPutTheCaretWhereTheChangeWas)
{
    struct Case
    {
        const char* name;
        std::function<void(EditorState&, int)> edit; // given the second paragraph's start
        int undoneAt;                                // relative to the second paragraph's start
        int redoneAt;
    };
    const Case cases[] = {
        {"typing in the middle",
         [](EditorState& s, int p) {
             // "tests" becomes "tesxyzts". Undo puts the caret back where the typing began, at 3,
             // and redo puts it after the "z", at 6.
             s.setSelection(EditorSelection::caret(p + 3));
             for (const QChar ch : u"xyz"_s)
                 s.insertText(QString(ch));
         },
         3, 6},
        {"backspace over a word",
         [](EditorState& s, int p) {
             // The caret is at the end of "tests" and the whole word goes. Undo returns the caret
             // to 5, after the restored word, and redo to 0.
             s.setSelection(EditorSelection::caret(p + 5));
             s.deleteBackward(EditorState::DeleteUnit::word);
         },
         5, 0},
        {"replacing a selection",
         [](EditorState& s, int p) {
             // "est" is replaced by "Q". Undo gives a caret at 4, the end of the restored text,
             // and not the old range; redo puts it after the "Q", at 2.
             s.setSelection(EditorSelection{p + 1, p + 4});
             s.insertText(u"Q"_s);
         },
         4, 2},
        {"a split",
         [](EditorState& s, int p) {
             // Undo leaves the caret at 2, where the split was made. Redo gives 3, since the new
             // block end takes one position and the caret goes to the start of the second half.
             s.setSelection(EditorSelection::caret(p + 2));
             s.splitBlock();
         },
         2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorState state(CardDocument{{paragraphBlock(u"first line"_s), paragraphBlock(u"tests"_s)}});
        // "first line" has ten characters and its block end takes one position, so the second
        // paragraph starts at 11. It is read before the edit, and no edit here changes the text
        // before it.
        const int second = positionIn(state, 1, 0);
        c.edit(state, second);
        state.setSelection(EditorSelection::caret(0)); // the caret went elsewhere meanwhile
        state.undo();
        // One undo must be enough for each case, also for the three characters typed one after
        // another.
        EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"first line\n\ntests\n"_s);
        EXPECT_EQ(state.selection(), EditorSelection::caret(second + c.undoneAt));
        state.redo();
        EXPECT_EQ(state.selection(), EditorSelection::caret(second + c.redoneAt));
    }

    // A change of formats only leaves the selection as it is.
    EditorState state(CardDocument{{paragraphBlock(u"first line"_s), paragraphBlock(u"tests"_s)}});
    // Covers "est" inside "tests". The whole range has to survive the undo, not just a caret at
    // one of its ends.
    const EditorSelection word{positionIn(state, 1, 1), positionIn(state, 1, 4)};
    state.setSelection(word);
    state.toggleAttribute(InlineAttribute::bold);
    state.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"first line\n\ntests\n"_s);
    EXPECT_EQ(state.selection(), word);
}

TEST(EditorState, AReadOnlyStateTakesNoEdits)
{
    EditorState state(CardDocument{{paragraphBlock()}});
    state.setEditable(false);
    // The caret is set so that the missing selection cannot be the reason why nothing happens.
    state.setSelection(EditorSelection::caret(0));
    state.toggleAttribute(InlineAttribute::italic);
    state.insertText(u"x"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"\u2800\n"_s);
}

TEST(EditorState, ADocumentWithoutBlocksStaysEmptyUnderCommands)
{
    EditorState state;
    // There is no block for a caret to stand in, so no selection is made and the result is false.
    // The commands that follow must not create a block just because a toolbar button was pressed.
    EXPECT_FALSE(state.ensureSelection());
    state.toggleAttribute(InlineAttribute::bold);
    state.formatNode(BlockType::heading, 1);
    state.insertDivider();
    state.indent();
    EXPECT_EQ(state.document(), CardDocument{});
    EXPECT_FALSE(state.selection().has_value());

    // Typing after a click is the first edit and makes the first block.
    state.setSelection(EditorSelection::caret(0));
    state.insertText(u"hi"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"hi\n"_s);
}

TEST(EditorState, InlineToggleSetsTheRangeOrThePendingStyle)
{
    // Two runs in one paragraph: "ab" is bold and "cd" is plain.
    EditorState state(CardDocument{{paragraphBlock(Delta{{u"ab"_s, {.bold = true}}, {u"cd"_s}})}});
    // A range that is partly bold turns bold on for all of it, then off.
    state.setSelection(EditorSelection{0, 4});
    // An attribute counts as active only if the whole range has it. That is what makes the first
    // toggle switch bold on for all four letters instead of off for two.
    EXPECT_FALSE(state.isAttributeActive(InlineAttribute::bold));
    state.toggleAttribute(InlineAttribute::bold);
    EXPECT_TRUE(state.isAttributeActive(InlineAttribute::bold));
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"**abcd**\n"_s);
    state.toggleAttribute(InlineAttribute::bold);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"abcd\n"_s);

    // At a caret the character before decides, and the toggle only sets the pending style.
    state.setSelection(EditorSelection::caret(0));
    // There is no character before position 0, so nothing is active there.
    EXPECT_FALSE(state.isAttributeActive(InlineAttribute::bold));
    QSignalSpy pending(&state, &EditorState::pendingStyleChanged);
    state.toggleAttribute(InlineAttribute::underline);
    // The toolbar learns of a pending style from this signal, as the document has not changed and
    // there is no transaction to follow.
    EXPECT_EQ(pending.count(), 1);
    EXPECT_TRUE(state.isAttributeActive(InlineAttribute::underline));
    state.insertText(u"x"_s);
    // The second letter is underlined as well: the style must not be used up by the first
    // insertion.
    state.insertText(u"y"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"<u>xy</u>abcd\n"_s);
    // Moving the caret drops the pending style.
    state.setSelection(EditorSelection::caret(6));
    EXPECT_TRUE(state.pendingStyle().empty());
}

TEST(EditorState, NoSelectionGetsACaretAfterTheLastLeaf)
{
    // An empty item with a nested one, so that the last leaf is not the last top-level block.
    Block list = block(BlockType::bulletedList, u""_s, {block(BlockType::bulletedList, u"leaf"_s)});
    EditorState state(CardDocument{{paragraphBlock(u"first"_s), list}});
    ASSERT_TRUE(state.ensureSelection());
    // Blocks are numbered 0 for "first", 1 for the empty item and 2 for "leaf". Block 2 starts at
    // 7, so the caret is expected at 11.
    EXPECT_EQ(state.selection(), EditorSelection::caret(positionIn(state, 2, 4)));

    // The caret made by ensureSelection() must work like one set by a click: bold becomes pending
    // and applies to the "x" alone.
    state.toggleAttribute(InlineAttribute::bold);
    EXPECT_TRUE(state.isAttributeActive(InlineAttribute::bold));
    state.insertText(u"x"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"first\n\n* \n\t* leaf**x**\n"_s);
}

TEST(EditorState, BlockConversionsFollowTheToolbarRules)
{
    EditorState state(
        CardDocument{{heading(2, u"h"_s), paragraphBlock(u"p"_s), block(BlockType::bulletedList, u"b"_s)}});
    state.setSelection(EditorSelection::caret(1));
    EXPECT_TRUE(state.isBlockKindActive(BlockType::heading, 2));
    state.formatNode(BlockType::heading, 2); // never toggles back
    EXPECT_TRUE(state.isBlockKindActive(BlockType::heading, 2));

    // A paragraph and a bulleted item together. The kind counts as active only if all selected
    // blocks have it, so the list button is off until both are converted.
    state.setSelection(EditorSelection{positionIn(state, 1, 0), positionIn(state, 2, 1)});
    EXPECT_FALSE(state.isBlockKindActive(BlockType::bulletedList));
    state.formatNode(BlockType::bulletedList);
    EXPECT_TRUE(state.isBlockKindActive(BlockType::bulletedList));
    // Converting changes the kind of the blocks, not their text, so the same range must still be
    // selected.
    EXPECT_EQ(state.selection(), (EditorSelection{positionIn(state, 1, 0), positionIn(state, 2, 1)}));
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"## h\n\n* p\n\n* b\n"_s);

    // A heading's nested blocks follow it as siblings; a to-do is created unchecked.
    Block checked = block(BlockType::todoList, u"t"_s, {block(BlockType::bulletedList, u"kid"_s)});
    // The item is ticked first, so that the conversion to its own kind can be seen to clear the
    // tick.
    checked.checked = true;
    state.load(CardDocument{{checked}});
    state.setSelection(EditorSelection::caret(0));
    state.formatNode(BlockType::todoList);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"- [ ] t\n\t* kid\n"_s);
    // A heading cannot hold nested blocks, so "kid" has to move out to the top level; otherwise
    // the card text could not express the result.
    state.formatNode(BlockType::heading, 1);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# t\n\n* kid\n"_s);
}

TEST(EditorState, DividerGoesAfterTheFirstSelectedBlockAndUndoesInOneStep)
{
    const CardDocument three{{paragraphBlock(u"one"_s), paragraphBlock(u"two"_s), paragraphBlock(u"three"_s)}};
    EditorState state(three);
    // The caret is inside "one", after the "o". The divider still goes after the whole block and
    // does not split the word.
    state.setSelection(EditorSelection::caret(1));
    state.insertDivider();
    // An empty paragraph comes with the divider, so the caret has a place to go on typing. Both
    // belong to one step, which is why a single undo gives back the three paragraphs.
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"one\n\n---\n\n\u2800\n\ntwo\n\nthree\n"_s);
    EXPECT_EQ(state.selection(), EditorSelection::caret(positionIn(state, 2, 0)));
    state.undo();
    EXPECT_EQ(state.document(), three);
    EXPECT_FALSE(state.canUndo());
}

TEST(EditorState, TypingShortcutsTurnAParagraphIntoTheirBlock)
{
    struct Case
    {
        QString typed;
        QString stored;
    };
    // The last two rows must stay text: seven hash signs are more than a heading can have, and a
    // hash sign after other text does not start the block. The divider row also gets the empty
    // paragraph that follows a new divider.
    const Case cases[] = {
        {u"# x"_s, u"# x"_s},
        {u"### x"_s, u"### x"_s},
        {u"* x"_s, u"* x\n"_s},
        {u"- x"_s, u"* x\n"_s},
        {u"1. x"_s, u"1. x\n"_s},
        {u"4. x"_s, u"4. x\n"_s},
        {u"[] x"_s, u"- [ ] x\n"_s},
        {u"> x"_s, u"> x\n"_s},
        {u"---"_s, u"---\n\n\u2800\n"_s},
        {u"####### x"_s, u"####### x\n"_s},
        {u"a # x"_s, u"a # x\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EditorState state(CardDocument{{paragraphBlock()}});
        state.setSelection(EditorSelection::caret(0));
        // Entered one character at a time, as the shortcut is recognised when the character
        // completing it arrives.
        for (const QChar ch : c.typed)
            state.insertText(QString(ch));
        EXPECT_EQ(documentToCompatibleMarkdown(state.document()), c.stored);
    }
    // Inline marks become styles, and what follows is plain.
    struct Inline
    {
        QString typed;
        Delta runs;
    };
    // The last two rows have their marks between letters or digits, where they are ordinary
    // characters: a name with underscores or a product of numbers must not lose them.
    const Inline marks[] = {
        {u"a **b** c"_s, {{u"a "_s}, {u"b"_s, {.bold = true}}, {u" c"_s}}},
        {u"~~s~~t"_s, {{u"s"_s, {.strikethrough = true}}, {u"t"_s}}},
        {u"`c`"_s, {{u"c"_s, {.code = true}}}},
        {u"*i* _j_"_s, {{u"i"_s, {.italic = true}}, {u" "_s}, {u"j"_s, {.italic = true}}}},
        {u"中文_斜体_中文"_s, {{u"中文_斜体_中文"_s}}},
        {u"2*3*4"_s, {{u"2*3*4"_s}}},
    };
    for (const Inline& c : marks) {
        SCOPED_TRACE(c.typed.toStdString());
        EditorState state(CardDocument{{paragraphBlock()}});
        state.setSelection(EditorSelection::caret(0));
        for (const QChar ch : c.typed)
            state.insertText(QString(ch));
        // Compares the runs and not the Markdown, so it is certain that the marks are gone from
        // the text and that the style ends where the closing mark stood.
        EXPECT_EQ(state.document().blocks.front().delta, c.runs);
    }
    // Pasted text fires no shortcut.
    EditorState state(CardDocument{{paragraphBlock()}});
    state.setSelection(EditorSelection::caret(0));
    // The Windows line end counts as one break and gives two paragraphs. The hash sign stays text,
    // so it is written with a backslash to keep it from being read back as a heading.
    state.pastePlainText(u"# a\r\nb"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"\\# a\n\nb\n"_s);
    EXPECT_EQ(state.document().blocks.front().type, BlockType::paragraph);
}

TEST(EditorState, EnterAtTheEndOfAHeadingOpensAParagraph)
{
    EditorState state(CardDocument{{heading(1, u"title"_s), block(BlockType::bulletedList, u"a"_s)}});
    // Position 5 is the end of "title". Only the new block becomes a paragraph; the heading keeps
    // its kind.
    state.setSelection(EditorSelection::caret(5));
    state.splitBlock();
    state.insertText(u"p"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# title\n\np\n\n* a\n"_s);
}

TEST(EditorState, EnterContinuesAListAndTabNestsTheNewItemAgainAfterShiftTab)
{
    EditorState state(
        CardDocument{{heading(1, u"title"_s), paragraphBlock(u"p"_s), block(BlockType::bulletedList, u"a"_s)}});
    // The caret is after "a", the third block. Enter there makes another bulleted item, which
    // indent() can then nest under "a".
    state.setSelection(EditorSelection::caret(positionIn(state, 2, 1)));
    state.splitBlock();
    state.insertText(u"b"_s);
    state.indent();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# title\n\np\n\n* a\n\t* b\n"_s);
    // Outdenting and indenting again must end in the same place, so nothing that happens on the
    // way out may keep the item from nesting.
    state.outdent();
    state.indent();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# title\n\np\n\n* a\n\t* b\n"_s);
}

TEST(EditorState, EnterInAnEmptyListItemOutdentsItThenTurnsItIntoAParagraph)
{
    EditorState state(CardDocument{{heading(1, u"title"_s), paragraphBlock(u"p"_s),
                                    block(BlockType::bulletedList, u"a"_s, {block(BlockType::bulletedList, u"b"_s)})}});
    // Block 3 is the nested "b", after the title, "p" and "a".
    state.setSelection(EditorSelection::caret(positionIn(state, 3, 1)));
    // The first Enter adds an empty nested item, the second moves it out to the level of "a", and
    // the third turns it into a paragraph. An empty item is never split, so repeated Enter leaves
    // the list.
    state.splitBlock();
    state.splitBlock();
    state.splitBlock();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# title\n\np\n\n* a\n\t* b\n\n\u2800\n"_s);
}

TEST(EditorState, BackspaceAtABlockStartUnlistsThenOutdentsThenJoins)
{
    EditorState state(CardDocument{
        {paragraphBlock(u"p"_s), block(BlockType::bulletedList, u"a"_s, {block(BlockType::bulletedList, u"b"_s)})}});
    // The caret is at the start of the nested "b", block 2, where Backspace has no character of
    // its own block to remove.
    state.setSelection(EditorSelection::caret(positionIn(state, 2, 0)));
    // A paragraph is never nested: unlisting the nested item outdents it too.
    state.deleteBackward();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"p\n\n* a\n\nb\n"_s);
    // "b" is now a plain paragraph at the top level, so there is nothing left to undo about its
    // kind and it joins the item before it.
    state.deleteBackward();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"p\n\n* ab\n"_s);
}

TEST(EditorState, BackspaceRemovesADividerBeforeTheCaretAsOneUnit)
{
    EditorState state(CardDocument{{heading(1, u"h"_s), block(BlockType::divider), paragraphBlock(u"x"_s)}});
    // The caret is at the start of "x", right after the divider. One Backspace takes the divider
    // and nothing else: neither is "x" joined to the heading nor is the heading changed.
    state.setSelection(EditorSelection::caret(positionIn(state, 2, 0)));
    state.deleteBackward();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# h\n\nx\n"_s);
}

TEST(EditorState, DeleteAfterAnObjectTakesWhatFollowsItAndNeverTheObject)
{
    struct Case
    {
        const char* name;
        std::vector<Block> after; // the blocks after the divider
        EditorState::DeleteUnit unit;
        QString expected;
    };
    const auto word = EditorState::DeleteUnit::word;
    const auto character = EditorState::DeleteUnit::character;
    // Each row starts with a divider and the caret behind it. By word, "ab cd" loses "ab" and its
    // space; an empty block or another object goes as a whole; with nothing after the divider the
    // card stays as it is.
    const Case cases[] = {
        {"a character of the text", {paragraphBlock(u"ab cd"_s)}, character, u"---\n\nb cd\n"_s},
        {"a word of the text", {paragraphBlock(u"ab cd"_s)}, word, u"---\n\ncd\n"_s},
        {"an empty block", {paragraphBlock(), paragraphBlock(u"x"_s)}, word, u"---\n\nx\n"_s},
        {"an object whole", {block(BlockType::divider), paragraphBlock(u"x"_s)}, character, u"---\n\nx\n"_s},
        {"nothing at the end", {}, word, u"---\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardDocument document{{block(BlockType::divider)}};
        document.blocks.insert(document.blocks.end(), c.after.begin(), c.after.end());
        EditorState state(document);
        // An object takes one position in its block, so offset 1 is the place just behind it.
        const int afterObject = positionIn(state, 0, 1);
        state.setSelection(EditorSelection::caret(afterObject));
        state.deleteForward(c.unit);
        EXPECT_EQ(documentToCompatibleMarkdown(state.document()), c.expected);
        // The caret stays behind the object, so pressing Delete again goes on with what follows.
        EXPECT_EQ(state.selection(), EditorSelection::caret(afterObject));
    }
}

TEST(EditorState, TabNestsOnlyWhereTheCardTextReadsItBack)
{
    struct Case
    {
        BlockType previous;
        BlockType current;
        bool nests;
    };
    // Nesting needs a list item of some kind above. A list item or a quote may go under it; a
    // paragraph may not, and nothing goes under a heading, paragraph or quote.
    const Case cases[] = {
        {BlockType::heading, BlockType::paragraph, false},
        {BlockType::paragraph, BlockType::paragraph, false},
        {BlockType::paragraph, BlockType::bulletedList, false},
        {BlockType::quote, BlockType::bulletedList, false},
        {BlockType::bulletedList, BlockType::paragraph, false},
        {BlockType::bulletedList, BlockType::bulletedList, true},
        {BlockType::numberedList, BlockType::todoList, true},
        {BlockType::todoList, BlockType::quote, true},
    };
    for (const Case& c : cases) {
        // Puts both kinds into one number: the previous type times 100 plus the current one.
        SCOPED_TRACE(static_cast<int>(c.previous) * 100 + static_cast<int>(c.current));
        EditorState state(CardDocument{{block(c.previous, u"alpha"_s), block(c.current, u"beta"_s)}});
        state.setSelection(EditorSelection::caret(positionIn(state, 1, 0)));
        state.indent();
        EXPECT_EQ(state.blockDepthAt(1), c.nests ? 1 : 0);
        const QString written = documentToCompatibleMarkdown(state.document());
        // Holds for refused cases too: whether or not the block moved, the text must be the same
        // after being read and written again.
        EXPECT_EQ(documentToCompatibleMarkdown(markdownToCompatibleDocument(written)), written);
    }
}

TEST(EditorState, ShiftTabOnANestedHeadingOrQuoteLeavesTheItemsAfterItWhereTheyReadBack)
{
    for (const BlockType outdented : {BlockType::heading, BlockType::quote}) {
        SCOPED_TRACE(static_cast<int>(outdented));
        // The list item "a" holds the block under test and, after it, a numbered item "b". They
        // are blocks 0, 1 and 2.
        EditorState state(CardDocument{{block(BlockType::bulletedList, u"a"_s,
                                              {block(outdented, u"h"_s), block(BlockType::numberedList, u"b"_s)})}});
        state.setSelection(EditorSelection::caret(positionIn(state, 1, 0)));
        state.outdent();
        // Neither holds nested blocks: the item after it comes out too.
        EXPECT_EQ(state.blockDepthAt(1), 0);
        EXPECT_EQ(state.blockDepthAt(2), 0);
        const CardDocument document = state.document();
        // If "b" were left at a depth the text cannot express, it would be read back under another
        // parent, and the number of top-level blocks would differ.
        EXPECT_EQ(markdownToCompatibleDocument(documentToCompatibleMarkdown(document)).blocks.size(),
                  document.blocks.size());
    }
}

TEST(EditorState, ANestedItemTurnedIntoAParagraphMovesOutWithItsChildrenFollowing)
{
    EditorState state(
        CardDocument{{block(BlockType::bulletedList, u"a"_s,
                            {block(BlockType::bulletedList, u"b"_s, {block(BlockType::bulletedList, u"c"_s)})})}});
    // The caret is in "b", the middle one of three nested items. As a paragraph it cannot stay
    // under "a" nor keep "c", so it moves to the top level and "c" follows as an item of its own.
    state.setSelection(EditorSelection::caret(positionIn(state, 1, 0)));
    state.formatNode(BlockType::paragraph);
    const QString written = documentToCompatibleMarkdown(state.document());
    EXPECT_EQ(written, u"* a\n\nb\n\n* c\n"_s);
    EXPECT_EQ(documentToCompatibleMarkdown(markdownToCompatibleDocument(written)), written);
}

TEST(EditorState, ShiftEnterInAHeadingStartsANewBlock)
{
    EditorState state(CardDocument{{heading(2, u"title"_s)}});
    // The caret is between "ti" and "tle". A Markdown heading is a single line, so a line break
    // inside it could not be stored; the rest becomes a paragraph instead.
    state.setSelection(EditorSelection::caret(positionIn(state, 0, 2)));
    state.insertSoftBreak();
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"## ti\n\ntle\n"_s);
}

TEST(EditorState, AttributesAreReadAtACaretTheDocumentNoLongerReaches)
{
    // The toolbar may ask before the selection follows an edit made elsewhere.
    EditorState state(CardDocument{{paragraphBlock(u"one two"_s)}});
    state.setSelection(EditorSelection::caret(7));
    // This cursor edits the document behind the state's back. Removing "two" leaves "one " with
    // four characters, while the state's caret is still at 7.
    QTextCursor other(state.textDocument());
    other.setPosition(4);
    other.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    other.removeSelectedText();
    QStringList warnings;
    // The message handler is a plain function pointer and its lambda can capture nothing, so it
    // reaches the list through a static pointer.
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { sink->append(message); });
    const bool bold = state.isAttributeActive(InlineAttribute::bold);
    const auto link = state.linkAtSelection();
    const auto blocks = state.selectedBlocks();
    // The old handler is put back before the checks. The sink points to a local list, so the
    // handler must not stay installed after the test ends.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(bold);
    EXPECT_FALSE(link);
    // The lost caret still counts as being in the only block, so the toolbar has a block to
    // describe.
    EXPECT_EQ(blocks, std::vector<int>{0});
    // Qt prints a warning when a cursor is set beyond the text. An empty list shows that the
    // position was brought into range before it was used.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(EditorState, ShiftEnterIsALineBreakInsideTheParagraph)
{
    EditorState state(CardDocument{{heading(1, u"h"_s), paragraphBlock(u"x"_s)}});
    state.setSelection(EditorSelection::caret(positionIn(state, 1, 1)));
    state.insertSoftBreak();
    state.insertText(u"y"_s);
    // "x" and "y" are separated by a single line end and not by an empty line: they are two lines
    // of one paragraph.
    EXPECT_EQ(documentToCompatibleMarkdown(state.document()), u"# h\n\nx\ny\n"_s);
}

TEST(EditorState, ASelectionPastedElsewhereKeepsItsBlocksInOneStep)
{
    EditorState source(markdownToCompatibleDocument(u"ab**cd**\n\n* x\n\t* y\n\n---\n\nz\n"_s));
    // From inside the bold run to the middle of the last paragraph.
    source.setSelection(EditorSelection{3, positionIn(source, 4, 0)});
    const CardDocument copied = source.selectedDocument();
    // Blocks cut by the range keep only the selected part: the first keeps its bold "d", and the
    // last, of which nothing is selected, becomes an empty paragraph.
    EXPECT_EQ(documentToCompatibleMarkdown(copied), u"**d**\n\n* x\n\t* y\n\n---\n\n\u2800\n"_s);

    EditorState target(markdownToCompatibleDocument(u"> head tail\n"_s));
    target.setSelection(EditorSelection::caret(5));
    QSignalSpy transactions(&target, &EditorState::transactionApplied);
    // The caret is after "head ". The first pasted paragraph joins the text before it, the list
    // and the divider go in as blocks of their own, and "tail" goes on behind them as a quote,
    // like the block it was cut from.
    target.pasteDocument(markdownToCompatibleDocument(u"**d**\n\n* x\n\t* y\n\n---\n"_s));
    // Splitting the quote and inserting the blocks must be reported as one edit, so that the
    // single undo below restores the quote.
    EXPECT_EQ(transactions.count(), 1);
    EXPECT_EQ(documentToCompatibleMarkdown(target.document()), u"> head **d**\n\n* x\n\t* y\n\n---\n\n> tail\n"_s);
    target.undo();
    EXPECT_EQ(documentToCompatibleMarkdown(target.document()), u"> head tail\n"_s);
}

TEST(EditorState, UpdatingAttributesIsOneUndoStep)
{
    Block image = imageBlock(u"http://h/i.png"_s);
    EditorState state(CardDocument{{image}});
    QSignalSpy transactions(&state, &EditorState::transactionApplied);
    // The state hands the block to the function, which changes it in place. The edit is recorded
    // only if the block differs afterwards.
    state.updateAttributes(0, [](Block& b) { b.width = 240; });
    EXPECT_EQ(transactions.count(), 1);
    EXPECT_EQ(state.document().blocks.front().width, 240);
    state.updateAttributes(0, [](Block& b) { b.width = 240; }); // no change, no transaction
    EXPECT_EQ(transactions.count(), 1);
    state.undo();
    // Compared as a block and not as Markdown, so the width must be absent again, as it was before
    // the edit.
    EXPECT_EQ(state.document(), CardDocument{{image}});
}
