/*
 * Drives an editor with keys and input method events around a block that holds an object and
 * checks what reaches the database. place() gives the caret or selection, press() sends the keys,
 * the fixture's save() writes the card, and storedForm() turns a short pattern such as "A|O|G"
 * into the Markdown expected in the row. The selection must be set before the keys are sent, and
 * the save must be over before the row is read. Two further tests cover text that strays into an
 * object's block and the dialog met on closing an edited note.
 */
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QTextBlock>

#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/shared/editor/rich_text_editor.h"
#include "app/utils/logging/app_logger.h"
#include "tests/support/qt_printers.h"
#include "tests/unit/notes/presentation/editor/editor_view_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// The comma parts each text into two words, so the reach of a word deletion shows: Ctrl+Delete at
// the start of "gamma,delta" leaves ",delta", and Ctrl+Backspace at the end of "alpha,beta" leaves
// "alpha,".
const QString first = u"alpha,beta"_s;
const QString second = u"gamma,delta"_s;

enum class Keys {
    del,
    ctrlDelete,
    shiftBackspace,
    ctrlBackspace,
    cutThenPasteAtEnd,
    typeOver,
    composeOver,
    enterThenType
};
// Places relative to the object in the middle block. The first four are carets, the last three
// selections.
enum class Where { before, after, startOfNext, endOfPrevious, across, fromAfterIntoNext, previousWithIt };

// A card as blocks separated by "|": "O" is the object, "A" and "G" the two
// paragraphs as seeded, any other piece a paragraph of that text.
QString storedForm(const QString& pieces, const Block& object)
{
    CardDocument document;
    // split keeps empty pieces, and they become empty paragraphs: "A||G" has a blank paragraph
    // between the two texts, and "|G" begins with one.
    for (const QString& piece : pieces.split(u'|')) {
        if (piece == u"O"_s)
            document.blocks.push_back(object);
        else
            document.blocks.push_back(paragraphBlock(piece == u"A"_s ? first : piece == u"G"_s ? second : piece));
    }
    return documentToCompatibleMarkdown(document);
}

// The keys act on whatever selection the editor has at that moment, so the caller sets it first.
void press(QWidget* editor, Keys keys)
{
    switch (keys) {
    case Keys::del:
        QTest::keyClick(editor, Qt::Key_Delete);
        break;
    case Keys::ctrlDelete:
        QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);
        break;
    case Keys::shiftBackspace:
        QTest::keyClick(editor, Qt::Key_Backspace, Qt::ShiftModifier);
        break;
    case Keys::ctrlBackspace:
        QTest::keyClick(editor, Qt::Key_Backspace, Qt::ControlModifier);
        break;
    case Keys::cutThenPasteAtEnd:
        // Ctrl+End between cut and paste puts the cut content behind all that remains. For across,
        // "alpma,delta" is left and the paste adds "ha,beta", the object and "gam", which gives
        // "alpma,deltaha,beta|O|gam".
        QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        break;
    case Keys::typeOver:
        QTest::keyClicks(editor, u"xyz"_s);
        break;
    case Keys::composeOver: {
        // An input method: a composition first, then its committed text.
        QInputMethodEvent composing(u"x"_s, {});
        QApplication::sendEvent(editor, &composing);
        // A default constructed event has an empty preedit, so it ends the composition while it
        // commits xyz. The composed x must not be stored beside it.
        QInputMethodEvent commit;
        commit.setCommitString(u"xyz"_s);
        QApplication::sendEvent(editor, &commit);
        break;
    }
    case Keys::enterThenType:
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, u"xyz"_s);
        break;
    }
}

// The card "alpha,beta", an object, "gamma,delta": blocks 0, 1 and 2.
EditorSelection place(const QTextDocument& text, Where where)
{
    // Block 0 holds 10 characters and its separator, so it takes positions 0 to 10 and the
    // object's block starts at 11.
    const QTextBlock previous = text.findBlockByNumber(0);
    const int object = text.findBlockByNumber(1).position();
    const int next = text.findBlockByNumber(2).position();
    switch (where) {
    case Where::before:
        return EditorSelection::caret(object);
    case Where::after:
        return EditorSelection::caret(object + 1);
    case Where::startOfNext:
        return EditorSelection::caret(next);
    case Where::endOfPrevious:
        // length() counts the block separator, so the end of the text is one less: 0 + 11 - 1 =
        // 10.
        return EditorSelection::caret(previous.position() + previous.length() - 1);
    case Where::across:
        // From behind "alp" to behind "gam": this takes in "ha,beta", the object and "gam", so
        // deleting it leaves "alpma,delta".
        return {3, next + 3};
    case Where::fromAfterIntoNext:
        // Spans the break between the object's block and the next. The expected results keep that
        // break, with "ma,delta" as a paragraph of its own and not joined to the object.
        return {object + 1, next + 3};
    case Where::previousWithIt:
        return {0, object + 1};
    }
    return {};
}

class EditorObjectBlocksTest : public test::EditorViewTest
{
protected:
    // Goes through the view now open, so the pointer has to be fetched again after each reopening.
    RichTextEditor* editorOf(const QString& cardId) const { return m_view->sectionOf(cardId)->cardEditor()->editor(); }
};

TEST_F(EditorObjectBlocksTest, EveryDeletionAroundAnObjectStoresAllTextNotSelectedAndTheObjectAtMostOnce)
{
    struct Kind
    {
        const char* name;
        QString stored;
    };
    const Kind kinds[] = {
        {"image", u"![](/missing/x.png)"_s}, // a local file: no request leaves the machine
        {"divider", u"---"_s},
        {"table", u"|a|b|\n|-|-|\n|c|d|"_s},
    };
    struct Case
    {
        Keys keys;
        Where where;
        QString expected;
    };
    // Eight key actions at seven places. The caret decides what is left of a deleted object:
    // Delete right before it leaves an empty paragraph ("A||G"), while Delete at the end of the
    // paragraph above removes the block whole ("A|G"). Delete behind the object does not join the
    // next paragraph to it but takes that paragraph's first letter ("A|O|amma,delta").
    const Case cases[] = {
        {Keys::del, Where::before, u"A||G"_s},
        {Keys::del, Where::after, u"A|O|amma,delta"_s},
        {Keys::del, Where::startOfNext, u"A|O|amma,delta"_s},
        {Keys::del, Where::endOfPrevious, u"A|G"_s},
        {Keys::del, Where::across, u"alpma,delta"_s},
        {Keys::del, Where::fromAfterIntoNext, u"A|O|ma,delta"_s},
        {Keys::del, Where::previousWithIt, u"|G"_s},
        {Keys::ctrlDelete, Where::before, u"A||G"_s},
        {Keys::ctrlDelete, Where::after, u"A|O|,delta"_s},
        {Keys::ctrlDelete, Where::startOfNext, u"A|O|,delta"_s},
        {Keys::ctrlDelete, Where::endOfPrevious, u"A|G"_s},
        {Keys::ctrlDelete, Where::across, u"alpma,delta"_s},
        {Keys::ctrlDelete, Where::fromAfterIntoNext, u"A|O|ma,delta"_s},
        {Keys::ctrlDelete, Where::previousWithIt, u"|G"_s},
        {Keys::shiftBackspace, Where::before, u"A|O|G"_s},
        {Keys::shiftBackspace, Where::after, u"A||G"_s},
        {Keys::shiftBackspace, Where::startOfNext, u"A|G"_s},
        {Keys::shiftBackspace, Where::endOfPrevious, u"alpha,bet|O|G"_s},
        {Keys::shiftBackspace, Where::across, u"alpma,delta"_s},
        {Keys::shiftBackspace, Where::fromAfterIntoNext, u"A|O|ma,delta"_s},
        {Keys::shiftBackspace, Where::previousWithIt, u"|G"_s},
        {Keys::ctrlBackspace, Where::before, u"A|O|G"_s},
        {Keys::ctrlBackspace, Where::after, u"A||G"_s},
        {Keys::ctrlBackspace, Where::startOfNext, u"A|G"_s},
        {Keys::ctrlBackspace, Where::endOfPrevious, u"alpha,|O|G"_s},
        {Keys::ctrlBackspace, Where::across, u"alpma,delta"_s},
        {Keys::ctrlBackspace, Where::fromAfterIntoNext, u"A|O|ma,delta"_s},
        {Keys::ctrlBackspace, Where::previousWithIt, u"|G"_s},
        {Keys::cutThenPasteAtEnd, Where::before, u"A|O|G"_s},
        {Keys::cutThenPasteAtEnd, Where::after, u"A|O|G"_s},
        {Keys::cutThenPasteAtEnd, Where::startOfNext, u"A|O|G"_s},
        {Keys::cutThenPasteAtEnd, Where::endOfPrevious, u"A|O|G"_s},
        {Keys::cutThenPasteAtEnd, Where::across, u"alpma,deltaha,beta|O|gam"_s},
        {Keys::cutThenPasteAtEnd, Where::fromAfterIntoNext, u"A|O|ma,deltagam"_s},
        {Keys::cutThenPasteAtEnd, Where::previousWithIt, u"|gamma,deltaalpha,beta|O"_s},
        {Keys::typeOver, Where::before, u"A|xyz|O|G"_s},
        {Keys::typeOver, Where::after, u"A|O|xyz|G"_s},
        {Keys::typeOver, Where::startOfNext, u"A|O|xyzgamma,delta"_s},
        {Keys::typeOver, Where::endOfPrevious, u"alpha,betaxyz|O|G"_s},
        {Keys::typeOver, Where::across, u"alpxyzma,delta"_s},
        {Keys::typeOver, Where::fromAfterIntoNext, u"A|O|xyzma,delta"_s},
        {Keys::typeOver, Where::previousWithIt, u"xyz|G"_s},
        {Keys::composeOver, Where::before, u"A|xyz|O|G"_s},
        {Keys::composeOver, Where::after, u"A|O|xyz|G"_s},
        {Keys::composeOver, Where::startOfNext, u"A|O|xyzgamma,delta"_s},
        {Keys::composeOver, Where::endOfPrevious, u"alpha,betaxyz|O|G"_s},
        {Keys::composeOver, Where::across, u"alpxyzma,delta"_s},
        {Keys::composeOver, Where::fromAfterIntoNext, u"A|O|xyzma,delta"_s},
        {Keys::composeOver, Where::previousWithIt, u"xyz|G"_s},
        {Keys::enterThenType, Where::before, u"A|xyz|O|G"_s},
        {Keys::enterThenType, Where::after, u"A|O|xyz|G"_s},
        {Keys::enterThenType, Where::startOfNext, u"A|O||xyzgamma,delta"_s},
        {Keys::enterThenType, Where::endOfPrevious, u"A|xyz|O|G"_s},
        {Keys::enterThenType, Where::across, u"alp|xyzma,delta"_s},
        {Keys::enterThenType, Where::fromAfterIntoNext, u"A|O||xyzma,delta"_s},
        {Keys::enterThenType, Where::previousWithIt, u"|xyz|G"_s},
    };
    // Runs on across the kinds, since the 168 rounds share one database and each needs ids of its
    // own.
    int n = 0;
    for (const Kind& kind : kinds) {
        // Only the first block is taken, so each kind's Markdown has to parse to a single one. The
        // same block goes into the seeded and the expected card, so both write it out alike.
        const Block object = markdownToCompatibleDocument(kind.stored).blocks.at(0);
        const QString seeded = storedForm(u"A|O|G"_s, object);
        for (const Case& c : cases) {
            // The case number is the key action times 7 plus the place, both counted from 0 in
            // enum order: case 30 is 4 * 7 + 2, cutThenPasteAtEnd at startOfNext.
            SCOPED_TRACE(std::string(kind.name) + " case " + std::to_string(&c - cases));
            const std::string noteId = "n" + std::to_string(++n);
            const std::string cardId = "c" + std::to_string(n);
            seedNote(noteId.c_str(), "旧名");
            seedCard(noteId.c_str(), cardId.c_str(), "question", seeded.toStdString());
            // open() adds a view without removing the last one, so that one goes first. On the
            // first round m_view is null, and deleting null does nothing.
            delete m_view.data();
            open(QString::fromStdString(noteId));
            // Otherwise a paste in a case without a selection could bring in what an earlier round
            // cut; those cases expect "A|O|G" unchanged.
            QApplication::clipboard()->clear();

            const QString card = QString::fromStdString(cardId);
            RichTextEditor* editor = editorOf(card);
            editor->setFocus();
            editor->state().setSelection(place(*editor->document(), c.where));
            press(editor, c.keys);
            save();

            // Taken from the table and not from the editor, so that saving is tested along with
            // the editing.
            const QString stored = QString::fromStdString(
                test::rowOf("note_cards", cardId)["answer"].get<std::string>());
            EXPECT_EQ(stored, storedForm(c.expected, object));
            // What is stored reads back as itself.
            EXPECT_EQ(documentToCompatibleMarkdown(markdownToCompatibleDocument(stored)), stored);
        }
    }
}

TEST_F(EditorObjectBlocksTest, TextFoundInsideAnObjectBlockIsStoredAfterItAndLogged)
{
    // The logger has to run before the save, whose entry is looked for in the log file below.
    AppLogger::resetForTesting();
    AppLogger::init();
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "a\n\n![](/missing/x.png)\n\nb\n");
    open(u"n1"_s);
    // A fault of some editing path: text lands in the image's block.
    EditorState* state = m_view->editorStateOf(u"c1"_s);
    // A cursor on the document itself goes past the editor state's insertText. Block 0 is "a",
    // block 1 the image and block 2 "b".
    QTextCursor stray(state->textDocument()->findBlockByNumber(1));
    stray.movePosition(QTextCursor::EndOfBlock);
    stray.insertText(u"lost"_s);
    save();
    // The stray text becomes a paragraph of its own between the image and "b".
    EXPECT_EQ(test::rowOf("note_cards", "c1")["answer"], "a\n\n![](/missing/x.png)\n\nlost\n\nb\n");
    QFile log(AppLogger::currentLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The wording is matched as it stands, so a change to the logged message has to be made here
    // as well.
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(u"对象块中有文字"_s));
    AppLogger::resetForTesting();
}

TEST_F(EditorObjectBlocksTest, DismissingTheUnsavedChangesDialogKeepsTheEditorOpenWithTheEdits)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "问");
    DesktopEditorView& view = open(u"n1"_s);
    type(u"c1"_s, u"一"_s);
    // Each looks up the top layer when it is called, not when the list is made, so a dialog must
    // be open by then. The second clicks the widget around the dialog's content, near its corner,
    // and not the content itself.
    const std::function<void()> dismissals[] = {
        [this] { QTest::keyClick(platform::OverlayHost::of(&m_window).topContent(), Qt::Key_Escape); },
        [this] {
            QTest::mouseClick(platform::OverlayHost::of(&m_window).topContent()->parentWidget(), Qt::LeftButton, {},
                              QPoint(5, 5));
        },
    };
    for (const auto& dismiss : dismissals) {
        view.closeEditor();
        // Stops the test if no dialog came up, as the dismissals use topContent() without a check.
        ASSERT_EQ(layers(), 1);
        dismiss();
        ASSERT_TRUE(QTest::qWaitFor([this] { return layers() == 0; }, 30000));
        EXPECT_EQ(m_closed, 0);
        // The note must still count as edited, or closing it in the next round would have nothing
        // to ask about.
        EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
        EXPECT_EQ(documentToCompatibleMarkdown(view.editorStateOf(u"c1"_s)->document()), u"问一\n"_s);
    }
    // This time the dialog is answered with confirmCancel: the editor closes and the row still
    // holds "问" as seeded, without the typed "一".
    view.closeEditor();
    answerDialog("confirmCancel");
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(test::rowOf("note_cards", "c1")["answer"], "问");
}

} // namespace
} // namespace bw
