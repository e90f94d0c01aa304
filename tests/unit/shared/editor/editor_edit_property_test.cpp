// Random edit sequences, by keys and by commands, on cards with images,
// dividers and tables: what the editor shows is what is stored, images are
// never doubled, and what is stored reads back as itself, block for block.
// The number of sequences is BW_EDITOR_PROPERTY_SEQUENCES, or 2,000.
#include <random>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/editor/rich_text_editor.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw;

namespace {

// Words of letters joined by commas: no edge spaces and no Markdown marks,
// whose reading is the codec's own business.
struct Generator
{
    // Seeded with the sequence number, so a failing sequence can be replayed on its own. The
    // engine's numbers are fixed for a seed, but the distribution in pick() may map them
    // differently under another standard library.
    std::mt19937 random;
    // Numbers the image URLs. No two images made by one generator share a URL, so a repeated URL
    // in the stored card can only be a copy made by an edit.
    int images = 0;

    // Gives 0 to n - 1, so n must be at least 1: pick(0) would ask the distribution for the empty
    // range 0 to -1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    QString word()
    {
        QString w;
        for (int i = 1 + pick(5); i > 0; --i)
            w += QChar(u'a' + pick(26));
        return w;
    }
    QString text()
    {
        QStringList words;
        // The count is drawn once, before the loop: one to three words of one to five letters, so
        // 17 characters at most and never an empty text.
        for (int i = 1 + pick(3); i > 0; --i)
            words << word();
        return words.join(u',');
    }
    Block image() { return imageBlock(u"https://img.test/%1.png"_s.arg(++images)); }
    // Depth 0 and 1 may get one nested item each, so a list is at most three levels deep. At depth
    // 2 the first test fails and no random number is drawn.
    Block listItem(int depth)
    {
        static const BlockType kinds[] = {BlockType::bulletedList, BlockType::numberedList, BlockType::todoList};
        Block item = paragraphBlock(text());
        item.type = kinds[pick(3)];
        if (depth < 2 && pick(3) == 0)
            item.children.push_back(listItem(depth + 1));
        return item;
    }
    Block node()
    {
        // Of nine equal draws, two give a paragraph and two (7 and 8, by the default) an image;
        // each other kind has one. Images are frequent because doubling them is one of the things
        // tested.
        switch (pick(9)) {
        case 0:
        case 1:
            return paragraphBlock(text());
        case 2: {
            Block heading = paragraphBlock(text());
            heading.type = BlockType::heading;
            heading.level = 1 + pick(3);
            return heading;
        }
        case 3:
            return listItem(0);
        case 4: {
            Block quote = paragraphBlock(text());
            quote.type = BlockType::quote;
            return quote;
        }
        case 5: {
            Block divider;
            divider.type = BlockType::divider;
            return divider;
        }
        case 6:
            // The table is read from Markdown rather than put together by hand, so its cells have
            // the structure the codec itself makes. at(0) throws if the codec gave no block.
            return markdownToCompatibleDocument(u"|%1|%2|\n|-|-|\n|%3|%4|"_s.arg(word(), word(), word(), word()))
                .blocks.at(0);
        default:
            return image();
        }
    }
    CardDocument document()
    {
        CardDocument d;
        for (int i = 2 + pick(5); i > 0; --i)
            d.blocks.push_back(node());
        return d;
    }
};

// Keeps letters only, which drops commas, spaces and any other non-letter, and sorts them. Text
// that merely moved then compares equal ("b,a" and "ab" both give "ab"), and lost() gets the
// sorted input it needs.
QString sortedLetters(QString text)
{
    QString letters;
    for (const QChar c : text) {
        if (c.isLetter())
            letters += c;
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

// Walks the tree depth first and adds to what the caller passes in. Nothing is reset here: letters
// and images grow from call to call, and strayText is only ever set to true.
void collect(const std::vector<Block>& blocks, QString& letters, QStringList& images, bool& strayText)
{
    for (const Block& block : blocks) {
        letters += block.plainText();
        if (block.type == BlockType::image)
            images << block.url;
        // An object block is expected to have no text of its own, so runs found on one mean that
        // an edit put text where it does not belong.
        if (isObjectBlockType(block.type) && !block.delta.empty())
            strayText = true;
        collect(block.children, letters, images, strayText);
    }
}

// What the editor shows: the text of every block, the cells of its tables
// and its pictures.
void shown(const EditorState& state, QString& letters, int& images)
{
    const QTextDocument& text = *state.textDocument();
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        // A table's words are read from the block the state keeps beside the text, so the line
        // standing for it in the text document is skipped and not counted as well.
        if (const Block* table = state.keptBlockAt(block.blockNumber())) {
            for (const Block& cell : table->children)
                for (const Block& paragraph : cell.children)
                    letters += paragraph.plainText();
            continue;
        }
        // Pictures are counted by the block format, as the line's text does not tell them apart.
        // Any non-letter the line holds is dropped later by sortedLetters().
        if (blockAttributes(block.blockFormat()).type == BlockType::image)
            ++images;
        letters += block.text();
    }
}

// Letters in `before` that are missing from `after` (both sorted).
QString lost(const QString& before, const QString& after)
{
    QString missing;
    // Repeated letters count one by one: "aab" against "ab" leaves "a". With unsorted input the
    // result would be meaningless.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(missing));
    return missing;
}

QString lettersAround(const EditorState& state, const EditorSelection& selection)
{
    // A deletion at a caret takes at most its neighbours' text; a range, its own.
    const QTextDocument& text = *state.textDocument();
    // One block is added on each side, as a Backspace at a block's start or a Delete at its end
    // reaches the neighbour. A caret in block 3 covers blocks 2 to 4; max() and the loop's bound
    // stop at the card's ends.
    const int first = std::max(0, text.findBlock(selection.start()).blockNumber() - 1);
    const int last = text.findBlock(selection.end()).blockNumber() + 1;
    QString letters;
    for (int n = first; n <= last && n < text.blockCount(); ++n) {
        const QTextBlock block = text.findBlockByNumber(n);
        // Unlike in shown(), the table's own line is added too. The result is only an upper limit
        // on what may vanish, so extra letters do no harm here.
        if (const Block* table = state.keptBlockAt(n)) {
            for (const Block& cell : table->children)
                for (const Block& paragraph : cell.children)
                    letters += paragraph.plainText();
        }
        letters += block.text();
    }
    return sortedLetters(letters);
}

// The blocks' kinds, nesting and texts, without what the card text does not
// keep (image sizes, list numbers) or keeps as a marker (an empty paragraph).
QString shape(const std::vector<Block>& blocks)
{
    QString out;
    for (const Block& block : blocks) {
        // The type goes in as its enum number, so two blocks with the same text but different
        // kinds give different strings.
        out += QString::number(static_cast<int>(block.type));
        // A heading without a level counts as level 1, so a missing level and an explicit 1
        // compare equal.
        if (block.type == BlockType::heading)
            out += u'h' + QString::number(block.level.value_or(1));
        // U+2800 is the marker that stands for an empty paragraph in the card text. With it
        // removed, an empty paragraph and one read back from its marker have the same shape.
        out += u'"' + block.plainText().remove(QChar(0x2800)) + u'"';
        if (!block.children.empty())
            out += u'(' + shape(block.children) + u')';
        out += u' ';
    }
    return out;
}

// An unset variable, one that is not a number, zero and negative values all fall back to 2,000, so
// the test cannot pass by running no sequence at all.
int sequenceCount()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("BW_EDITOR_PROPERTY_SEQUENCES", &ok);
    return ok && wanted > 0 ? wanted : 2000;
}

} // namespace

// Each sequence loads a fresh random card and makes 25 edits. A step sets a selection, notes the
// letters on show, runs one key or command, and then compares three things: the state's document,
// the same document after a trip through Markdown, and what the editor shows. The checks run after
// each step, so a failure points at the edit that caused it and not at a later one.
TEST(EditorEditProperty, RandomEditsStoreWhatIsShownWithoutDoublingImagesAndReadBackAsThemselves)
{
    QWidget root;
    root.resize(700, 900);
    EditorState state;
    // The editor is declared after the state and its parent, so it is destroyed first. The parent
    // therefore never tries to delete a child that lives on the stack.
    RichTextEditor editor(state, &root);
    editor.setGeometry(0, 0, 700, editor.height());
    root.show();
    editor.setFocus();

    const int sequences = sequenceCount();
    for (int sequence = 1; sequence <= sequences; ++sequence) {
        Generator generator{std::mt19937(static_cast<unsigned>(sequence))};
        state.load(generator.document());
        // Image numbers start at 1 again in each sequence. A cut left over from the last sequence
        // could paste an image whose URL this card uses too, which would look like a doubled
        // image.
        QApplication::clipboard()->clear();
        std::vector<std::string> steps;
        for (int step = 0; step < 25; ++step) {
            // The character count includes the end of the last block, so one less is the last
            // position a caret can take. An empty text gives 0, and pick(1) is still valid.
            const int last = state.textDocument()->characterCount() - 1;
            const int a = generator.pick(last + 1);
            // Three steps in four work at a caret, the fourth on a range whose ends are drawn
            // separately. The range may run backwards or turn out empty.
            const int b = generator.pick(4) == 0 ? generator.pick(last + 1) : a;
            state.setSelection(EditorSelection{a, b});
            const EditorSelection selection = *state.selection();
            QString lettersBefore;
            int imagesBefore = 0;
            shown(state, lettersBefore, imagesBefore);
            lettersBefore = sortedLetters(lettersBefore);
            // Taken before the edit, as afterwards the blocks around the selection may be gone or
            // changed.
            const QString removable = lettersAround(state, selection);

            bool deletes = true;   // may remove text near the selection
            bool anything = false; // undo and redo may do anything
            std::string name;
            // Draws 0 to 17 have cases of their own and 18 falls to the drag at the end. Typing
            // takes two draws, so it comes up twice as often as the others.
            switch (generator.pick(19)) {
            case 0:
                name = "Delete";
                QTest::keyClick(&editor, Qt::Key_Delete);
                break;
            case 1:
                name = "Ctrl+Delete";
                QTest::keyClick(&editor, Qt::Key_Delete, Qt::ControlModifier);
                break;
            case 2:
                name = "Backspace";
                QTest::keyClick(&editor, Qt::Key_Backspace);
                break;
            case 3:
                name = "Shift+Backspace";
                QTest::keyClick(&editor, Qt::Key_Backspace, Qt::ShiftModifier);
                break;
            case 4:
                name = "Ctrl+Backspace";
                QTest::keyClick(&editor, Qt::Key_Backspace, Qt::ControlModifier);
                break;
            case 5:
                name = "Enter";
                QTest::keyClick(&editor, Qt::Key_Return);
                // With a range selected, Enter replaces it and may remove its text; at a caret no
                // letter may disappear.
                deletes = !selection.isCollapsed();
                break;
            case 6:
                name = "paste lines";
                state.pastePlainText(generator.word() + u'\n' + generator.word());
                deletes = !selection.isCollapsed();
                break;
            case 7:
                name = "Tab";
                QTest::keyClick(&editor, Qt::Key_Tab);
                deletes = false;
                break;
            case 8:
                name = "Shift+Tab";
                QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
                deletes = false;
                break;
            case 9:
            case 10:
                name = "type";
                QTest::keyClicks(&editor, generator.word());
                deletes = !selection.isCollapsed();
                break;
            case 11:
                name = "Ctrl+X";
                QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
                break;
            case 12:
                name = "Ctrl+V";
                QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
                QApplication::clipboard()->clear(); // a cut is pasted once
                deletes = !selection.isCollapsed();
                break;
            case 13:
                name = "Ctrl+Z";
                QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
                QApplication::clipboard()->clear(); // an undone cut would paste a copy
                anything = true;
                break;
            case 14:
                name = "Ctrl+Y";
                QTest::keyClick(&editor, Qt::Key_Y, Qt::ControlModifier);
                QApplication::clipboard()->clear(); // an undone cut would paste a copy
                anything = true;
                break;
            case 15: {
                // Only the heading needs a level, so the other kinds pass none.
                static const std::pair<BlockType, std::optional<int>> kinds[] = {
                    {BlockType::paragraph, {}},    {BlockType::heading, 2},   {BlockType::bulletedList, {}},
                    {BlockType::numberedList, {}}, {BlockType::todoList, {}}, {BlockType::quote, {}},
                };
                const auto& [type, level] = kinds[generator.pick(6)];
                name = "format " + std::to_string(static_cast<int>(type));
                state.formatNode(type, level);
                deletes = false;
                break;
            }
            case 16:
                name = "divider";
                state.insertDivider();
                deletes = false;
                break;
            case 17: {
                name = "image";
                // The list can be empty, and front() needs at least one entry. The new image takes
                // the next number from the generator, so it cannot be mistaken for a copy.
                const auto blocks = state.selectedBlocks();
                if (!blocks.empty())
                    state.insertNodesAfter(blocks.front(), {generator.image(), paragraphBlock()}, 1);
                deletes = false;
                break;
            }
            default: {
                name = "drag to " + std::to_string(b);
                // A caret gets a second end drawn here, so that the drag nearly always has
                // something to move. Moving may reorder letters but must lose none, hence deletes
                // is false.
                state.setSelection(EditorSelection{a, b == a ? generator.pick(last + 1) : b});
                state.moveSelection(generator.pick(last + 1));
                deletes = false;
                break;
            }
            }
            steps.push_back(name + " at " + std::to_string(selection.anchor) + "-"
                            + std::to_string(selection.position));
            // The trace holds all steps so far with the selection each began from, so a failed
            // assertion prints what is needed to repeat the sequence by hand.
            SCOPED_TRACE("sequence " + std::to_string(sequence) + ", steps: " + [&] {
                std::string all;
                for (const auto& s : steps)
                    all += s + "; ";
                return all;
            }());

            const CardDocument document = state.document();
            const QString written = documentToCompatibleMarkdown(document);
            const CardDocument readBack = markdownToCompatibleDocument(written);
            // Writing the text that was just read must give the same text again; otherwise a card
            // would change each time it is opened and saved.
            ASSERT_EQ(documentToCompatibleMarkdown(readBack), written);
            // Equal text is not enough: two neighbouring blocks could be read back as one and
            // still be written alike. The shapes compare kinds, nesting and texts block by block.
            ASSERT_EQ(shape(readBack.blocks), shape(document.blocks)) << written.toStdString();

            QString lettersShown;
            int imagesShown = 0;
            shown(state, lettersShown, imagesShown);
            lettersShown = sortedLetters(lettersShown);
            QString lettersStored;
            QStringList imagesStored;
            bool stray = false;
            collect(document.blocks, lettersStored, imagesStored, stray);
            ASSERT_FALSE(stray) << written.toStdString();
            // collect() only adds, so without this the images of the document and of the text read
            // back would be counted together, twice each. The letters are reset in the next call
            // for the same reason.
            imagesStored.clear();
            collect(readBack.blocks, lettersStored = {}, imagesStored, stray);
            // The letters come from the text read back, so this compares the screen with what a
            // user would find after reopening the card.
            ASSERT_EQ(sortedLetters(lettersStored), lettersShown) << written.toStdString();
            ASSERT_EQ(imagesStored.size(), imagesShown) << written.toStdString();
            // The set drops repeated URLs: three images of which two share a URL give 3 against 2.
            ASSERT_EQ(imagesStored.size(), QSet<QString>(imagesStored.begin(), imagesStored.end()).size())
                << written.toStdString();

            if (!anything) {
                // Letters typed or pasted by the step do not matter here, as only those missing
                // afterwards are kept. If "aabc" became "abc", gone is "a", and a deleting step
                // passes only if an "a" stood near the selection.
                const QString gone = lost(lettersBefore, lettersShown);
                if (deletes)
                    ASSERT_TRUE(lost(gone, removable).isEmpty()) << gone.toStdString();
                else
                    ASSERT_TRUE(gone.isEmpty()) << gone.toStdString();
            }
        }
    }
    // Reached only when no assertion failed, as a failed ASSERT leaves the test at once. The
    // number shows whether the environment variable took effect.
    std::printf("edit sequences run: %d\n", sequences);
}
