/*
 * Runs the desktop note editor on a database, from opening a note through typing to saving and
 * leaving, and compares the view's state, the toasts and the stored rows. Hooks on named storage
 * operations make a step fail or hold it at a gate, so a test can look at the view while a save or
 * a load is still under way. The fixture holds one current view in m_view and counts in m_closed
 * how often a view asked to be closed. Tests that go through several cases have to drop the old
 * view, toast or rows first, or one case would answer for the next.
 */
#include <functional>

#include <QApplication>
#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QWindow>

#include "app/components/editor/editor_toolbar.h"
#include "app/features/notes/presentation/structured/choice_extra_editor.h"
#include "app/features/notes/presentation/structured/fill_blank_extra_editor.h"
#include "app/features/notes/presentation/structured/item_extra_editor.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/editor/rich_text_editor.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/worker_pool.h"
#include "tests/support/notes/notes_rows.h"
#include "tests/support/sqlite/full_disk.h"
#include "tests/unit/notes/presentation/editor/editor_view_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

using EditorTest = test::EditorViewTest;

// Opens an unsaved note of each type and checks the cards, ids, extra data, plan label, counts and
// status it starts with, before anything has been typed.
TEST_F(EditorTest, ANewNoteShowsTheDefaultCardsOfItsTypeAndTheDefaultPlan)
{
    struct Case
    {
        NoteType type;
        QStringList cardTypes;
        QStringList idPrefixes;
        const char* extra; // of the main card
        const char* counts;
    };
    const Case cases[] = {
        {NoteType::qa, {u"question"_s, u"answer"_s}, {u"temp_q_"_s, u"temp_a_"_s}, nullptr, "问题 0 字 · 答案 0 字"},
        {NoteType::choice,
         {u"choice"_s},
         {u"temp_c_"_s},
         R"({"options":[{"key":"A","text":""},{"key":"B","text":""},{"key":"C","text":""},{"key":"D","text":""}],"correct":[],"multiple":false,"analysis":""})",
         "字数 0"},
        {NoteType::fillBlank,
         {u"fill_blank"_s},
         {u"temp_f_"_s},
         R"({"blanks":[{"answers":[""],"hint":""}]})",
         "字数 0"},
        {NoteType::item, {u"item"_s}, {u"temp_i_"_s}, R"({"hint":""})", "字数 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wireWord(c.type).toStdString());
        // The view of the previous round goes first, so that only one editor is in the window;
        // deleting a null pointer does nothing.
        delete m_view.data();
        DesktopEditorView& view = open(std::nullopt, c.type);
        ASSERT_EQ(view.cards().size(), c.cardTypes.size());
        for (int i = 0; i < c.cardTypes.size(); ++i) {
            EXPECT_EQ(view.cards()[i].cardType, c.cardTypes[i]);
            // A temporary id is a prefix plus the device clock in milliseconds. The clock of the
            // fixture moves only when advanced, so the id can be worked out here. The question and
            // answer cards are made at the same reading and differ by prefix alone.
            EXPECT_EQ(cardId(i), c.idPrefixes[i] + QString::number(m_device->nowMs()));
        }
        EXPECT_EQ(view.activeCardId(), cardId(0));
        EXPECT_TRUE(view.sectionOf(cardId(0))->isActive());
        const auto extra = view.cardExtra(cardId(0));
        // The extra is compared as dumped text, so the order of its keys counts as well as the
        // values. A card without any reads as "none".
        EXPECT_EQ(extra ? extra->dump() : std::string("none"), c.extra ? c.extra : "none");
        EXPECT_EQ(view.reviewModeLabel(), u"SM-19"_s);
        EXPECT_EQ(view.findChild<QPushButton*>(u"editorPlan"_s)->text(), u"SM-19"_s);
        EXPECT_EQ(view.titleText(), u"新建笔记"_s);
        EXPECT_EQ(view.countsText(), QString::fromUtf8(c.counts));
        // Nothing is stored yet: the status must not say "已保存".
        EXPECT_EQ(view.saveStatus(), EditorSaveStatus::notStored);
        EXPECT_EQ(SaveStatusIndicator::textOf(view.saveStatus()), u"未保存"_s);
    }
}

// The first save has to turn temporary ids into stored ones, so that later saves update the same
// note instead of adding another.
TEST_F(EditorTest, SavingANewNoteTwiceStoresItOnceAndTheHeaderTakesItsName)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    type(cardId(0), u"光合作用"_s);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
    EXPECT_EQ(view.findChild<SaveStatusIndicator*>(u"footerSaveStatus"_s)->status(), EditorSaveStatus::dirty);
    save();
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(test::toastText(), u"已保存"_s);
    ASSERT_EQ(notes().size(), 1u);
    // A note is stored as a row of the folders table, and its id and name are read from there
    // throughout these tests.
    const QString noteId = QString::fromStdString(notes()[0]["id"].get<std::string>());
    EXPECT_EQ(view.currentNoteId(), noteId);
    EXPECT_EQ(view.titleText(), u"光合作用"_s);
    EXPECT_EQ(view.findChild<QLabel*>(u"editorTitle"_s)->text(), u"光合作用"_s);
    EXPECT_FALSE(cardId(0).startsWith(u"temp_"_s)); // the stored ids

    view.addSupplementCard(u"补充"_s);
    type(cardId(2), u"叶绿体"_s);
    save();
    // The second save in a row has nothing new to write. One note and three cards, namely
    // question, answer and supplement, show that neither save made copies.
    save();
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(liveCards(noteId).size(), 3u);

    // Deleting the supplement removes it from storage and from a reopened note.
    const QString supplement = cardId(2);
    // deleteCard() only raises the question; the card leaves the view once the dialog is accepted,
    // and its row is checked after the next save.
    view.deleteCard(supplement);
    answerDialog("confirmAccept");
    EXPECT_EQ(view.cards().size(), 2);
    save();
    EXPECT_EQ(liveCards(noteId).size(), 2u);
    delete m_view.data();
    DesktopEditorView& reopened = open(noteId);
    EXPECT_EQ(reopened.cards().size(), 2);
    EXPECT_EQ(reopened.titleText(), u"光合作用"_s);
}

// Typing stays possible during a save. The save stores what was there when it began, so the editor
// must keep the rest and must not claim that everything is saved.
TEST_F(EditorTest, WhatIsTypedWhileASaveRunsStaysInTheEditorAndUnsaved)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    type(cardId(0), u"问"_s);
    test::Gate gate;
    // The save stops at its write until gate.open(), which gives the test time to look at the
    // saving state and to type.
    holdAt("saveNewCards", gate);
    CardSection* section = view.sectionOf(cardId(0));
    view.saveNote();
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saving);
    EXPECT_FALSE(view.findChild<QPushButton*>(u"editorSave"_s)->isEnabled());
    EXPECT_FALSE(view.findChild<QPushButton*>(u"editorPlan"_s)->isEnabled());
    type(cardId(0), u"题"_s);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saving);
    gate.open();
    waitSaved();
    // The finished save knew only 问 while the editor now holds 问题, so the status falls back to
    // dirty instead of going to saved.
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
    EXPECT_EQ(view.sectionOf(cardId(0)), section); // the same editor, with its stored id
    EXPECT_FALSE(cardId(0).startsWith(u"temp_"_s));
    EXPECT_EQ(documentToCompatibleMarkdown(view.editorStateOf(cardId(0))->document()), u"问题\n"_s);
    m_hooked->setHook({});
    save();
    // The follow-up save writes into the same note, because the first one already exchanged the
    // temporary ids although the text had moved on.
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(liveCards(*view.currentNoteId()).size(), 2u);
    EXPECT_EQ(notes()[0]["folder_name"], "问题");
}

// The disk is there before the database opens, so it can fill under it.
class EditorFullDiskTest : public test::EditorViewTest
{
protected:
    // As a member it is built together with the fixture object, which gtest does before it calls
    // SetUp().
    test::FullDisk m_disk;
};

// A save that meets a full disk says why and keeps every card as typed, for a
// new note and for a stored one; with room again the same save goes through.
TEST_F(EditorFullDiskTest, ASaveOnAFullDiskSaysWhyAndKeepsTheCards)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "问");
    for (const std::optional<QString>& note : {std::optional<QString>(), std::optional<QString>(u"n1"_s)}) {
        SCOPED_TRACE(note.value_or(u"new"_s).toStdString());
        DesktopEditorView& view = open(note, NoteType::qa);
        type(cardId(0), u"光合作用"_s);
        const QString typed = documentToCompatibleMarkdown(view.editorStateOf(cardId(0))->document());
        // The disk is full for the length of this one save, because opening the note and the retry
        // below need room to write.
        test::FullDisk::setFull(true);
        save();
        test::FullDisk::setFull(false);
        EXPECT_EQ(view.saveStatus(), EditorSaveStatus::failed);
        EXPECT_EQ(test::toastText(), u"保存失败：磁盘空间不足，请清理磁盘后重试"_s);
        EXPECT_EQ(documentToCompatibleMarkdown(view.editorStateOf(cardId(0))->document()), typed);
        save();
        EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
        delete m_view.data();
    }
    // One row is the seeded n1 and the other comes from the retry of the new note. A third would
    // mean that the save that failed had left a note behind.
    EXPECT_EQ(notes().size(), 2u);
    // Text typed into a stored card goes after what it held, so 问 and 光合作用 together make the new
    // name.
    EXPECT_EQ(test::rowOf("folders", "n1")["folder_name"], "问光合作用");
}

// The write succeeds and only the reading back fails. The view reports a failure, but it must
// remember the stored ids, or the next save would insert the note a second time.
TEST_F(EditorTest, AFailedReadBackAfterTheFirstSaveStillGivesTheCardsTheirStoredIds)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    type(cardId(0), u"问"_s);
    bool written = false;
    // The flag lets earlier reads of the note pass and fails folderById only once saveNewCards has
    // been reached, which singles out the read that follows the write.
    m_hooked->setHook([&written](const char* op) {
        if (std::string_view(op) == "saveNewCards")
            written = true;
        else if (written && std::string_view(op) == "folderById")
            throw AppException(u"读取失败"_s);
    });
    save();
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::failed);
    EXPECT_EQ(test::toastText(), u"保存失败：读取失败"_s);
    EXPECT_FALSE(cardId(0).startsWith(u"temp_"_s));
    m_hooked->setHook({});
    type(cardId(1), u"答"_s);
    save();
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
    // Still one note after the second save: it updated the rows of the save that was reported as
    // failed.
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(liveCards(*view.currentNoteId()).size(), 2u);
}

// A save outlives the view that started it. Its outcome is shown on the window, and a plan picked
// before leaving still reaches the review task.
TEST_F(EditorTest, ASaveStillRunningWhenTheUserLeavesReportsOnThePage)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    type(cardId(0), u"问"_s);
    test::Gate gate;
    holdAt("saveNewCards", gate);
    view.saveNote();
    view.closeEditor(); // saving: no question
    EXPECT_EQ(layers(), 0);
    EXPECT_EQ(m_closed, 1);
    delete m_view.data(); // as the page does on closing
    gate.open();
    EXPECT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已保存"_s; }, 30'000));
    // The toast has to belong to the page's window, since the view that began the save is deleted
    // by now.
    EXPECT_EQ(ToastUtils::current()->window(), &m_window);
    EXPECT_EQ(notes().size(), 1u);
    // Clears the first toast; the second half waits for the same words and would otherwise be
    // satisfied at once by the old message.
    ToastUtils::hideLoading();

    // Leaving an existing note while its save runs: the picked plan still reaches the task.
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "问");
    insertRow("user_plan_task", taskRow({{"id", "t1"}, {"folder_id", "n1"}, {"plan_id", "p6"}, {"algorithm_type", 0}}));
    DesktopEditorView& stored = open(u"n1"_s);
    // The task t1 starts on p6, so choosing p4 is a real change that the save has to carry over.
    for (const ReviewPlan& plan : m_scope.read(planProvider).state()) {
        if (plan.id == u"p4"_s)
            stored.choosePlan(plan);
    }
    type(u"c1"_s, u"一"_s);
    test::Gate second;
    holdAt("updateNoteCards", second);
    stored.saveNote();
    stored.closeEditor();
    delete m_view.data();
    second.open();
    EXPECT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已保存"_s; }, 30'000));
    // Waited for on its own, so the check does not depend on whether the toast or the switched
    // task comes first.
    EXPECT_TRUE(QTest::qWaitFor([this] { return taskColumns("t1")["plan_id"] == "p4"; }, 30'000));
}

// The name stored for a note is plain text from the first card that has some. A heading gives its
// words without the mark and without the body below it.
TEST_F(EditorTest, TheTitleComesFromTheFirstCardWithText)
{
    struct Case
    {
        const char* name;
        QString question;
        QString answer;
        const char* title;
    };
    const Case cases[] = {
        {"a heading", u"# 细胞\n\n正文"_s, u""_s, "细胞"},
        {"the second card when the first is empty", u""_s, u"线粒体"_s, "线粒体"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id for each case, n1 and then n2, keeps the rows apart without clearing the
        // tables.
        const std::string id = "n" + std::to_string(++n);
        openQuestionAndAnswer(id, c.question.toStdString(), c.answer.toStdString());
        save();
        EXPECT_EQ(test::rowOf("folders", id)["folder_name"], c.title);
    }
}

// A card that cannot be opened is replaced on screen by one read-only message. That message must
// never be saved over the text it stands for.
TEST_F(EditorTest, ACardTheReaderRefusesIsShownAsAMessageAndSavedAsStored)
{
    const struct
    {
        const char* name;
        std::string answer;
        QString message;
    } cases[] = {
        {"over the size cap", std::string(static_cast<size_t>(maxCardTextBytes) + 1, 'a'),
         u"此卡片内容超过 1 MB，无法在编辑器中打开；保存时保留原内容。"_s},
        {"nested too deep", std::string(10'000, '>') + "x", u"此卡片内容无法在编辑器中打开；保存时保留原内容。"_s},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper derives the card ids from the note id: for n1 the question is n1q and the
        // answer n1a.
        const std::string id = "n" + std::to_string(++n);
        DesktopEditorView& view = openQuestionAndAnswer(id, "问", c.answer);
        EditorState* refused = view.editorStateOf(QString::fromStdString(id + "a"));
        ASSERT_TRUE(refused);
        ASSERT_EQ(refused->document().blocks.size(), 1u);
        EXPECT_EQ(refused->document().blocks.front().plainText(), c.message);
        EXPECT_FALSE(refused->isEditable());
        // An edit in the other card gives the save something to write, so the refused card passes
        // through a real save.
        type(QString::fromStdString(id + "q"), u"答"_s);
        save();
        // The row still holds the original text, byte for byte, and not the message shown in its
        // place.
        EXPECT_EQ(test::rowOf("note_cards", id + "a")["answer"], c.answer);
    }
}

TEST_F(EditorTest, AnEmptyNoteIsNotSaved)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "");
    DesktopEditorView& view = open(u"n1"_s);
    view.saveNote();
    EXPECT_EQ(test::toastText(), u"请输入笔记内容"_s);
    EXPECT_FALSE(view.isSaving());
    // The refused save changes nothing: the note is as stored, so its status stays saved and it
    // keeps its old name.
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(test::rowOf("folders", "n1")["folder_name"], "旧名");
}

// What an untouched editor writes is the empty-paragraph marker; a note of
// nothing else, with no text in its structured part, is no note.
TEST_F(EditorTest, ANoteOfBlankCardsAndAnEmptyStructuredPartIsNeitherStoredNorClosed)
{
    struct Case
    {
        const char* name;
        NoteType type;
        // An empty function leaves the editor untouched, which the loop tests before calling it.
        std::function<void(DesktopEditorView&)> edit;
        bool stored;
    };
    // The returned function captures the text by value, because it is called long after this
    // parameter has gone.
    const auto typeInFirst = [this](const QString& text) {
        return [this, text](DesktopEditorView&) { type(cardId(0), text); };
    };
    const Case cases[] = {
        {"qa untouched", NoteType::qa, {}, false},
        {"choice untouched", NoteType::choice, {}, false},
        {"fill-in untouched", NoteType::fillBlank, {}, false},
        {"recitation untouched", NoteType::item, {}, false},
        {"blank paragraphs and spaces", NoteType::qa,
         [this](DesktopEditorView& view) {
             // Two paragraphs of nothing but spaces in the first card and a tab in the second:
             // whitespace does not count as content, however it is spread.
             type(cardId(0), u"  "_s);
             view.editorStateOf(cardId(0))->splitBlock();
             type(cardId(1), u"\t"_s);
         },
         false},
        {"a chosen option alone", NoteType::choice,
         [](DesktopEditorView& view) { view.findChild<ChoiceExtraEditor*>()->chip(1)->click(); }, false},
        {"an option of spaces", NoteType::choice,
         [](DesktopEditorView& view) {
             // Spaces are no more content in an option than they are in a card.
             QTest::keyClicks(view.findChild<ChoiceExtraEditor*>()->optionField(0), u"  "_s);
         },
         false},
        {"an answer", NoteType::qa, [this](DesktopEditorView&) { type(cardId(1), u"答"_s); }, true},
        {"an option", NoteType::choice,
         [](DesktopEditorView& view) {
             // Index 2 is option C. Text in any one option is enough, even with an empty stem and
             // no correct answer marked.
             QTest::keyClicks(view.findChild<ChoiceExtraEditor*>()->optionField(2), u"2"_s);
         },
         true},
        {"the analysis", NoteType::choice,
         [](DesktopEditorView& view) {
             QTest::keyClicks(view.findChild<ChoiceExtraEditor*>()->analysisField(), u"because"_s);
         },
         true},
        {"a blank's answer", NoteType::fillBlank,
         [](DesktopEditorView& view) {
             QTest::keyClicks(view.findChild<FillBlankExtraEditor*>()->answerField(0), u"oxygen"_s);
         },
         true},
        {"a recitation hint", NoteType::item,
         [](DesktopEditorView& view) {
             QTest::keyClicks(view.findChild<ItemExtraEditor*>()->hintField(), u"first line"_s);
         },
         true},
        {"a stem", NoteType::fillBlank, typeInFirst(u"___ 是气体"_s), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Later cases expect the same message as earlier ones, so a toast left over from the case
        // before has to go first.
        ToastUtils::hideLoading();
        // With these tables emptied, "one note" and "no rows" can be checked exactly for each
        // case.
        for (const QString& table : {u"folders"_s, u"note_cards"_s, u"user_plan_task"_s, u"sync_items"_s})
            DatabaseService::deleteRows(table);
        delete m_view.data();
        // m_closed runs on through all cases, so each compares it with the value it had before.
        const int closed = m_closed;
        DesktopEditorView& view = open(std::nullopt, c.type);
        if (c.edit)
            c.edit(view);
        view.saveAndClose();
        waitSaved();
        if (c.stored) {
            // Closing follows the save and may come a little after waitSaved() returns, hence the
            // wait.
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_closed == closed + 1; }, 30'000));
            EXPECT_EQ(notes().size(), 1u);
            continue;
        }
        EXPECT_EQ(test::toastText(), u"请输入笔记内容"_s);
        EXPECT_EQ(m_closed, closed) << "the editor stays open for the content it asks for";
        EXPECT_TRUE(notes().empty());
        // The refusal has to come before any write: no card, no review task and no sync entry may
        // remain, and not just no note.
        EXPECT_TRUE(DatabaseService::query(u"note_cards"_s, {}).empty());
        EXPECT_TRUE(DatabaseService::query(u"user_plan_task"_s, {}).empty());
        EXPECT_TRUE(DatabaseService::query(u"sync_items"_s, {}).empty()) << "nothing to send";
    }

    // A stored note whose cards hold only markers is refused the same way.
    seedNote("n1", "旧名");
    // U+2800 is the marker for an empty paragraph. The question holds one and the answer two, so
    // both cards have bytes but no content.
    seedCard("n1", "c1", "question", "\u2800\n");
    seedCard("n1", "c2", "answer", "\u2800\n\n\u2800\n", 2000);
    delete m_view.data();
    DesktopEditorView& stored = open(u"n1"_s);
    stored.saveNote();
    EXPECT_EQ(test::toastText(), u"请输入笔记内容"_s);
    EXPECT_EQ(test::rowOf("folders", "n1")["folder_name"], "旧名");
}

// A picked plan is held by the view until a save. It does not count as an unsaved edit, and the
// save that applies it does so exactly once.
TEST_F(EditorTest, AChangedPlanSwitchesTheTaskOnceAndAloneAsksNothingOnLeaving)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "问");
    insertRow("user_plan_task",
              taskRow({{"id", "t1"},
                       {"folder_id", "n1"},
                       {"plan_id", "p6"},
                       {"algorithm_type", 0},
                       {"next_review_time", 1'760'000'000'000}}));
    DesktopEditorView& view = open(u"n1"_s);
    EXPECT_EQ(view.reviewModeLabel(), u"SM-19"_s);
    // The first plan in the list is p4, which the assertion pins down because the rest of the test
    // compares the task with that id.
    ReviewPlan fsrs = m_scope.read(planProvider).state().front();
    ASSERT_EQ(fsrs.id, u"p4"_s);

    // The picker: "管理计划" closes it and shows the plan list; a pick closes it and is taken.
    view.showPlanPicker();
    ASSERT_EQ(layers(), 1);
    answerDialog("pickerManage");
    EXPECT_EQ(layers(), 0);
    EXPECT_EQ(m_scope.read(desktopNavIndexProvider).state(), navIndex::planList);
    view.showPlanPicker();
    auto* picker = m_window.findChild<ReviewPlanPickerPopup*>();
    ASSERT_TRUE(picker);
    // Confirming the plan the task already has must not mark it as changed.
    picker->selectPlan(u"p6"_s);
    answerDialog("pickerConfirm");
    EXPECT_EQ(layers(), 0);
    EXPECT_FALSE(view.planChanged()); // the same plan

    // Only a plan change: leaving asks nothing and switches nothing.
    view.choosePlan(fsrs);
    EXPECT_TRUE(view.planChanged());
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
    // closeEditor() reports to the page, which here is a counter, so the view stays alive and is
    // used again below.
    view.closeEditor();
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(layers(), 0);
    EXPECT_EQ(taskColumns("t1")["plan_id"], "p6");

    view.choosePlan(fsrs);
    save();
    EXPECT_FALSE(view.planChanged());
    EXPECT_EQ(taskColumns("t1")["plan_id"], "p4");
    // Switching the plan keeps the date of the next review, so the user loses no schedule.
    EXPECT_EQ(taskColumns("t1")["next_review_time"], 1'760'000'000'000);
    const platform::Json afterFirst = taskColumns("t1");
    save();
    // An unchanged version shows that the second save did not touch the task at all.
    EXPECT_EQ(taskColumns("t1")["version"], afterFirst["version"]); // not switched again
}

// Goes through the ways out of a dirty note on one view: leaving without saving, saving that
// fails, and saving that works. The page closes only for the first and the last.
TEST_F(EditorTest, LeavingWithUnsavedChangesAsks)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "问");
    DesktopEditorView& view = open(u"n1"_s);

    type(u"c1"_s, u"一"_s);
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_EQ(layers(), 1);
    QWidget* dialog = platform::OverlayHost::of(&m_window).topContent();
    EXPECT_EQ(dialog->findChild<QLabel*>(u"confirmTitle"_s)->text(), u"未保存的修改"_s);
    EXPECT_EQ(dialog->findChild<QLabel*>(u"confirmText"_s)->text(), u"笔记有未保存的修改，是否保存后退出？"_s);
    EXPECT_EQ(dialog->findChild<QPushButton*>(u"confirmCancel"_s)->text(), u"不保存"_s);
    EXPECT_EQ(dialog->findChild<QPushButton*>(u"confirmAccept"_s)->text(), u"保存并退出"_s);
    // "不保存" closes without writing. The test keeps the view, so its edit is still unsaved and the
    // next closeEditor() asks again.
    answerDialog("confirmCancel");
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(test::rowOf("folders", "n1")["folder_name"], "旧名");

    // "保存并退出" with a failing save stays with "保存失败".
    failAt("updateNoteCards", u"磁盘已满"_s);
    view.closeEditor();
    answerDialog("confirmAccept");
    waitSaved();
    // The count stays at the 1 from the first way out: a failed save must not close the editor
    // over the unsaved text.
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::failed);
    EXPECT_EQ(test::toastText(), u"保存失败：磁盘已满"_s);
    EXPECT_EQ(view.findChild<SaveStatusIndicator*>(u"headerSaveStatus"_s)->status(), EditorSaveStatus::failed);

    // "完成" with a failing save keeps the editor open too.
    view.saveAndClose();
    waitSaved();
    EXPECT_EQ(m_closed, 1);

    // Removing the hook lets the same edit be saved after all, which the name 问一 then proves.
    m_hooked->setHook({});
    view.closeEditor();
    answerDialog("confirmAccept");
    waitSaved();
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_closed == 2; }, 30000));
    EXPECT_EQ(test::rowOf("folders", "n1")["folder_name"], "问一");
}

TEST_F(EditorTest, CtrlSSavesAndEscWithoutChangesLeaves)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::item);
    type(cardId(0), u"静夜思"_s);
    QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
    waitSaved();
    EXPECT_EQ(notes().size(), 1u);
    // After the save there is nothing left to lose, so Escape closes at once and raises no
    // question.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(m_closed, 1);
    EXPECT_EQ(layers(), 0);
}

TEST_F(EditorTest, TheHeaderAndFooterFollowTheWindowWidth)
{
    struct Case
    {
        int width;
        bool crumbs, headerStatus, wide;
    };
    DesktopEditorView& view = open(std::nullopt, NoteType::qa, {u"生物"_s, u"细胞"_s});
    // The widths show two steps. The status joins the header somewhere above 800 and at most at
    // 900. The crumbs, the add menu, the key hints and the toolbar label appear exactly at 1024,
    // as the pair 1023 and 1024 pins down.
    for (const Case& c : {Case{800, false, false, false}, Case{900, false, true, false}, Case{1023, false, true, false},
                          Case{1024, true, true, true}}) {
        SCOPED_TRACE(c.width);
        m_window.resize(c.width, 800);
        // Lets the resize and the layout it causes take effect before visibility and sizes are
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.findChild<QLabel*>(u"editorCrumbs"_s)->isVisible(), c.crumbs);
        EXPECT_EQ(view.findChild<SaveStatusIndicator*>(u"headerSaveStatus"_s)->isVisible(), c.headerStatus);
        EXPECT_EQ(view.findChild<AddCardMenu*>()->isVisible(), c.wide);
        EXPECT_EQ(view.findChild<QWidget*>(u"editorKeyHints"_s)->isVisible(), c.wide);
        // The toolbar fits its 46-pixel row; without the label it ends at the image button.
        EXPECT_EQ(view.findChild<QWidget*>(u"editorToolbarRow"_s)->height(), 46);
        auto* toolbar = view.findChild<EditorToolbar*>();
        EXPECT_LE(toolbar->height(), 46);
        auto* content = toolbar->findChild<QWidget*>(u"toolbarRow"_s);
        const QRect image = toolbar->button(EditorToolbar::Action::image)->geometry();
        EXPECT_EQ(toolbar->findChild<QWidget*>(u"toolbarLabelGroup"_s)->isVisible(), c.wide);
        if (!c.wide) {
            // QRect::right() is left + width - 1, so right() + 1 is the first column after the
            // button, and what remains of the row may be 12 pixels at most.
            EXPECT_LE(content->width() - (image.right() + 1), 12) << "no gap after the image button";
        }
    }
    EXPECT_EQ(view.findChild<QLabel*>(u"editorCrumbs"_s)->text(), u"生物 › 细胞"_s);
}

// Adds cards through the menu and directly, then checks the three outcomes of a delete: refused
// for the main card, called off in the dialog, and carried out.
TEST_F(EditorTest, AddingAndDeletingCards)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    // "添加卡片" opens the four kinds below itself; the third is "例题".
    auto* menu = view.findChild<AddCardMenu*>();
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_EQ(layers(), 1);
    // Rows count from 0, so 2 is the third entry.
    const QRect row = platform::OverlayHost::of(&m_window).menuRowRect(2);
    EXPECT_GT(row.top(), menu->mapTo(&m_window, QPoint(0, menu->height())).y());
    // Looks up whichever widget really lies at that point and clicks it in its own coordinates, so
    // a menu row covered by something else would fail here.
    QWidget* under = m_window.childAt(row.center());
    ASSERT_TRUE(under);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&m_window, row.center()));
    QCoreApplication::processEvents();
    EXPECT_EQ(layers(), 0);
    ASSERT_EQ(view.cards().size(), 3);
    const QString id = cardId(2);
    EXPECT_TRUE(id.startsWith(u"temp_s_"_s));
    EXPECT_EQ(view.cards()[2].title, u"例题"_s);
    EXPECT_EQ(view.activeCardId(), id);
    EXPECT_EQ(view.sectionOf(id)->findChild<QLabel*>(u"cardLabel"_s)->text(), u"例题"_s);
    EXPECT_EQ(view.sectionOf(id)->cardEditor()->editor()->blockPlaceholder(), u"写下补充内容…"_s);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
    view.addSupplementCard(u"补充"_s); // the same millisecond
    // Supplement ids are also built from the clock, so two cards made at the same reading need
    // something more to stay distinct.
    EXPECT_NE(cardId(3), id);

    // The first card is the main one. It is turned down with a toast alone, so no dialog may open.
    view.deleteCard(cardId(0));
    EXPECT_EQ(test::toastText(), u"主卡片不可删除"_s);
    EXPECT_EQ(layers(), 0);

    view.deleteCard(id);
    QWidget* dialog = platform::OverlayHost::of(&m_window).topContent();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(u"confirmText"_s)->text(), u"确定删除「例题」吗？"_s);
    answerDialog("confirmCancel");
    // Question, answer, 例题 and 补充 are all still there after the cancel.
    EXPECT_EQ(view.cards().size(), 4);
    // Made active on purpose, so that deleting it forces the view to choose another active card.
    view.setActiveCard(id);
    view.deleteCard(id);
    answerDialog("confirmAccept");
    EXPECT_EQ(view.cards().size(), 3);
    EXPECT_EQ(view.activeCardId(), cardId(0)); // the deleted card was active
    // The toolbar acts on the state it points to, so it must move to a living card when the old
    // one is deleted.
    EXPECT_EQ(view.toolbar()->state(), view.editorStateOf(cardId(0)));
}

// The active card follows the keyboard and the mouse, and the toolbar follows the active card, so
// that its buttons act on the text the user sees as current.
TEST_F(EditorTest, FocusingACardMakesItActive)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    m_window.activateWindow();
    view.sectionOf(cardId(1))->cardEditor()->editor()->setFocus();
    QCoreApplication::processEvents();
    view.editorStateOf(cardId(1))->setSelection(EditorSelection::caret(0));
    EXPECT_EQ(view.activeCardId(), cardId(1));
    EXPECT_TRUE(view.sectionOf(cardId(1))->isActive());
    EXPECT_FALSE(view.sectionOf(cardId(0))->isActive());
    EXPECT_EQ(view.toolbar()->state(), view.editorStateOf(cardId(1)));

    // A click in the card's box, outside the text, with no selection: the caret goes to the end.
    EditorState* question = view.editorStateOf(cardId(0));
    question->setSelection(EditorSelection::caret(0));
    question->insertText(u"abc"_s, false);
    // Without a selection the editor has no caret to go back to, which is the case where the click
    // has to supply one.
    question->setSelection(std::nullopt);
    CardSection* section = view.sectionOf(cardId(0));
    // Ten pixels below the upper edge is inside the card's box but above its text.
    QTest::mouseClick(section, Qt::LeftButton, {}, QPoint(section->width() / 2, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->selection().has_value(); }, 30000));
    // Position 3 lies behind the last letter of "abc".
    EXPECT_EQ(question->selection(), EditorSelection::caret(3));
    EXPECT_EQ(view.activeCardId(), cardId(0));
}

// What a loaded machine delivers in one go: clicks and keys queued together,
// handled in one pass of the event loop ahead of anything the handlers queue
// themselves. The window gives each key to whatever has the keyboard when
// the key is handled.
class LaggingInput
{
public:
    // The window must have been shown, because keys are posted to its native window handle, which
    // exists only from then on.
    explicit LaggingInput(QWidget& window)
        : m_window(window)
    {
    }
    // Handled in its turn among the keys around it.
    static void click(QWidget* target, QPoint at)
    {
        // A queued call is itself a posted event. Posted events of equal priority are delivered in
        // the order they were posted, even to different receivers, so clicks and keys keep the
        // order in which the test wrote them.
        QMetaObject::invokeMethod(
            qApp,
            [target = QPointer<QWidget>(target), at] {
                // The target may be deleted before the queue gets here, in which case the guarded
                // pointer is null and the click is dropped.
                if (target)
                    QTest::mouseClick(target, Qt::LeftButton, {}, at);
            },
            Qt::QueuedConnection);
    }
    void type(const QString& lowerCaseLetters)
    {
        for (const QChar c : lowerCaseLetters) {
            // Works for a to z only, where both ranges run in parallel: c is 2 after a and gives
            // Key_A + 2, which is Key_C.
            const int key = Qt::Key_A + (c.unicode() - u'a');
            post(new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
            post(new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
        }
    }

private:
    // postEvent() takes ownership, so the events have to come from new and must not be touched
    // afterwards.
    void post(QEvent* event) { QCoreApplication::postEvent(m_window.windowHandle(), event); }
    QWidget& m_window;
};

// The keys go where the user last clicked, however late the loop handles
// the clicks: in a card's box or in its text, on each kind of note.
TEST_F(EditorTest, FastInputAfterAClickGoesToTheClickedCardUnderALaggingLoop)
{
    for (NoteType noteType : {NoteType::qa, NoteType::choice, NoteType::fillBlank, NoteType::item}) {
        SCOPED_TRACE(wireWord(noteType).toStdString());
        DesktopEditorView& view = openNewInTheActiveWindow(noteType);
        ASSERT_TRUE(m_window.isActiveWindow());
        // A question note has two cards from the start; the other types have one and get a
        // supplement, so there are always two to click between.
        if (noteType != NoteType::qa)
            view.addSupplementCard(u"补充"_s);
        QCoreApplication::processEvents();
        ASSERT_EQ(view.cards().size(), 2);
        CardSection* first = view.sectionOf(cardId(0));
        CardSection* second = view.sectionOf(cardId(1));
        LaggingInput input(m_window);
        // In the box, above the text.
        input.click(first, QPoint(first->width() / 2, 10));
        input.type(u"ab"_s);
        input.click(second, QPoint(second->width() / 2, 10));
        input.type(u"cd"_s);
        // Both clicks and all four letters are handled here. If a click moved the keyboard only
        // through a later event, "cd" would end up in the first card.
        QCoreApplication::processEvents();
        // In the text.
        QWidget* firstText = first->cardEditor()->editor();
        QWidget* secondText = second->cardEditor()->editor();
        input.click(firstText, firstText->rect().center());
        input.type(u"ef"_s);
        input.click(secondText, secondText->rect().center());
        input.type(u"gh"_s);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        save();
        ASSERT_EQ(notes().size(), 1u);
        // "ab" came from the click in the box and "ef" from the click in the text. Their order
        // shows that both clicks left the caret behind the existing text.
        EXPECT_EQ(test::rowOf("note_cards", cardId(0).toStdString())["answer"], "abef\n");
        EXPECT_EQ(test::rowOf("note_cards", cardId(1).toStdString())["answer"], "cdgh\n");
        // Only the note rows are cleared, so the next round can again expect exactly one; cards
        // are looked up by id and do not get in the way.
        DatabaseService::deleteRows(u"folders"_s);
    }
}

// The card shown as current takes the keys at once: when the editor opens,
// on a new note of each type and on a stored note, and when a button makes
// another card current.
TEST_F(EditorTest, TheCurrentCardTakesTypingWithoutAClick)
{
    // Sends the keys to whatever has the focus instead of to a chosen card, since the focus is the
    // thing under test. The assertion ends just this lambda, not the test.
    const auto typeWhereTheFocusIs = [](const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
    };
    // An empty string means that the focus is not in a card's text at all, which then fails the
    // comparison with a card id.
    const auto focusedCard = [this]() -> QString {
        auto* focused = qobject_cast<RichTextEditor*>(QApplication::focusWidget());
        return focused ? focused->property("cardId").toString() : QString();
    };
    for (NoteType noteType : {NoteType::qa, NoteType::choice, NoteType::fillBlank, NoteType::item}) {
        SCOPED_TRACE(wireWord(noteType).toStdString());
        DesktopEditorView& view = openNewInTheActiveWindow(noteType);
        ASSERT_TRUE(m_window.isActiveWindow());
        EXPECT_EQ(focusedCard(), cardId(0));
        typeWhereTheFocusIs(u"abc"_s);
        save();
        ASSERT_EQ(notes().size(), 1u);
        EXPECT_EQ(test::rowOf("note_cards", cardId(0).toStdString())["answer"], "abc\n");
        EXPECT_EQ(view.titleText(), u"abc"_s);
        DatabaseService::deleteRows(u"folders"_s);
    }

    DesktopEditorView& view = openQuestionAndAnswer("n1", "问\n", "答\n");
    EXPECT_EQ(focusedCard(), u"n1q"_s);
    typeWhereTheFocusIs(u"x"_s); // at the end of the text

    view.addSupplementCard(u"补充"_s);
    const QString supplement = cardId(2);
    EXPECT_EQ(focusedCard(), supplement);
    typeWhereTheFocusIs(u"s"_s);
    // The deleted card held the focus, so it has to move to the first card or the next letter
    // would go nowhere.
    view.deleteCard(supplement);
    answerDialog("confirmAccept");
    EXPECT_EQ(focusedCard(), u"n1q"_s);
    typeWhereTheFocusIs(u"y"_s);
    save();
    // The x was typed on opening and the y after the delete, and both went to the end of the line.
    EXPECT_EQ(test::rowOf("note_cards", "n1q")["answer"], "问xy\n");
}

TEST_F(EditorTest, TheCountsReadWhatTheEditorShows)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "abc\n![](http://127.0.0.1:1/x.png)\n");
    seedCard("n1", "c2", "answer", "<u>下划线</u> 与 **粗**", 2000);
    DesktopEditorView& view = open(u"n1"_s);
    EXPECT_EQ(view.charCount(u"question"_s), 3); // an image is no character
    // The three characters of 下划线 plus 与 and 粗 make 5; the tags, the asterisks and the two spaces
    // are left out.
    EXPECT_EQ(view.charCount(u"answer"_s), 5);   // nor markup, nor spaces
    // A card type that the note does not have counts as 0.
    EXPECT_EQ(view.charCount(u"item"_s), 0);
    EXPECT_EQ(view.findChild<QLabel*>(u"editorCounts"_s)->text(), u"问题 3 字 · 答案 5 字"_s);
}

// The text a save stores and the counts are read again after each kind of
// change, between saves and after one.
TEST_F(EditorTest, TheSavedTextAndTheCountsFollowEveryEdit)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "abc\n");
    seedCard("n1", "c2", "answer", "xy\n", 2000);
    DesktopEditorView& view = open(u"n1"_s);
    EditorState* question = view.editorStateOf(u"c1"_s);
    struct Step
    {
        const char* name;
        std::function<void()> edit;
        const char* counts;
        const char* stored; // the question card after a save
    };
    // The steps build on each other and each ends with a save, so every one starts from the text
    // the previous one stored. The answer card is never touched and must be written back the same.
    const Step steps[] = {
        {"typing", [&] { type(u"c1"_s, u"d"_s); }, "问题 4 字 · 答案 2 字", "abcd\n"},
        {"more typing after the save", [&] { type(u"c1"_s, u"e"_s); }, "问题 5 字 · 答案 2 字", "abcde\n"},
        {"undo", [&] { question->undo(); }, "问题 4 字 · 答案 2 字", "abcd\n"},
        {"a style only",
         [&] {
             // Makes the first two letters bold. The count stays at 4, yet the stored text
             // changes, so text and count cannot stand in for each other when deciding what has
             // changed.
             question->setSelection(EditorSelection{0, 2});
             question->toggleAttribute(InlineAttribute::bold);
         },
         "问题 4 字 · 答案 2 字", "**ab**cd\n"},
        {"redo after undo",
         [&] {
             // Undo and redo end at the text already stored. A text or count remembered from the
             // state in between would show up in the checks.
             question->undo();
             question->redo();
         },
         "问题 4 字 · 答案 2 字", "**ab**cd\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        EXPECT_EQ(view.findChild<QLabel*>(u"editorCounts"_s)->text(), QString::fromUtf8(step.counts));
        save();
        EXPECT_EQ(test::rowOf("note_cards", "c1")["answer"], step.stored);
        EXPECT_EQ(test::rowOf("note_cards", "c2")["answer"], "xy\n");
        EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
    }
}

TEST_F(EditorTest, AnInsertedImageLandsAfterTheCaretsBlock)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "一\n\n二二\n\n三\n");
    DesktopEditorView& view = open(u"n1"_s);
    EditorState* state = view.editorStateOf(u"c1"_s);

    m_pick = std::nullopt; // cancelled
    view.insertImage();
    // Waits for the background work and then for what it posted back. Without both, the check
    // below could pass merely because the pick had not finished.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);

    m_pickError = u"无法打开"_s;
    view.insertImage();
    EXPECT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"插入图片失败：无法打开"_s; }, 30000));
    // The error is cleared again, or the real pick below would fail as well.
    m_pickError.reset();

    // Block 1 is 二二, and one past its start lies between the two characters, so the picture could
    // split the block if it went in at the caret.
    const int inSecond = state->textDocument()->findBlockByNumber(1).position() + 1;
    state->setSelection(EditorSelection::caret(inSecond));
    m_pick = PickedImageFile{u"a.png"_s, u"/tmp/a.png"_s};
    view.insertImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.saveStatus() == EditorSaveStatus::dirty; }, 30000));
    const CardDocument doc = state->document();
    // The five blocks are 一, 二二, the image, a new empty paragraph and 三.
    ASSERT_EQ(doc.blocks.size(), 5u) << documentToJson(doc).toStdString();
    EXPECT_EQ(doc.blocks[1].plainText(), u"二二"_s);
    EXPECT_EQ(doc.blocks[2].type, BlockType::image);
    EXPECT_EQ(doc.blocks[2].url, u"http://127.0.0.1:1/a.png"_s);
    EXPECT_EQ(doc.blocks[2].align, ImageAlign::center);
    EXPECT_FALSE(doc.blocks[2].width);
    EXPECT_EQ(doc.blocks[3], paragraphBlock());
    // The caret moves into the new paragraph under the image, so typing goes on below it.
    EXPECT_EQ(state->selection(), EditorSelection::caret(state->textDocument()->findBlockByNumber(3).position()));
}

// Clicking a toolbar button must not cost the card its keyboard focus or its caret, whether a
// picture is picked or the pick is called off.
TEST_F(EditorTest, WhatIsTypedAfterAnImageFromTheToolbarGoesOnInTheCardBelowIt)
{
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "一\n");
    DesktopEditorView& view = open(u"n1"_s);
    m_window.activateWindow();
    RichTextEditor* editor = view.sectionOf(u"c1"_s)->cardEditor()->editor();
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, 30000));
    view.editorStateOf(u"c1"_s)->setSelection(EditorSelection::caret(1));
    const auto clickImageButton = [&] {
        QTest::mouseClick(view.toolbar()->button(EditorToolbar::Action::image), Qt::LeftButton);
    };

    // A cancelled pick leaves the caret where it was.
    m_pick = std::nullopt;
    clickImageButton();
    // The cancelled pick has to be over before x is typed, so that the letter is checked against
    // its final effect on focus and caret.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), u"x"_s);

    m_pick = PickedImageFile{u"a.png"_s, u"/tmp/a.png"_s};
    clickImageButton();
    // The line with x, the image and the paragraph below it: with three blocks the insertion is
    // complete and typing may begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorStateOf(u"c1"_s)->document().blocks.size() == 3; }, 30000));
    EXPECT_EQ(QApplication::focusWidget(), editor);
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), u"After image."_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    waitSaved();
    // Everything typed after the insertion stands below the image, and the x from the cancelled
    // pick is still behind 一.
    EXPECT_EQ(test::rowOf("note_cards", "c1")["answer"], "一x\n\n![](http://127.0.0.1:1/a.png)\n\nAfter image.\n");
}

// A card that would be refused when opened again must not be saved. The size is measured on the
// text as it would be written, with escapes and the closing line break, not on what was typed.
TEST_F(EditorTest, ACardTooLongToBeReadAgainIsRefusedAndStaysInTheEditor)
{
    const qsizetype limit = maxCardTextBytes;
    // Words of "a" ending in one, n bytes: a line of one word that long takes long to lay out.
    const auto words = [](qsizetype n) {
        QString text(n, u'a');
        // Every second character becomes a space while the last one stays a letter: 5 gives "a a
        // a" and 6 gives "a a aa".
        for (qsizetype i = 1; i < n - 1; i += 2)
            text[i] = u' ';
        return text;
    };
    struct Case
    {
        const char* name;
        QString typed; // into the answer "答"
        QString toast; // none: stored
    };
    // 答 takes 3 bytes, the escaped asterisk 2 and the line break 1. So limit - 5 letters and
    // spaces come to limit + 1, one byte too many, and limit - 6 come to exactly the limit. The
    // first case has 400,000 characters of 3 bytes, 1,200,004 bytes in all, which is 151,428 or
    // 147.9 KB over 1,048,576.
    const Case cases[] = {
        {"two pastes of 200,000 characters", QString(400'000, u'字'),
         u"「答案」内容过长，超出 1 MB 上限 147.9 KB，请删减后再保存"_s},
        {"over only once escaped", words(limit - 5) + u'*',
         u"「答案」内容过长，超出 1 MB 上限 1 字节，请删减后再保存"_s},
        {"at the limit once escaped", words(limit - 6) + u'*', QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "n" + std::to_string(++n);
        DesktopEditorView& view = openQuestionAndAnswer(id, "问", "答");
        const QString answer = QString::fromStdString(id + "a");
        type(answer, c.typed);
        const QString written = documentToCompatibleMarkdown(view.editorStateOf(answer)->document());
        const int closed = m_closed;
        view.saveAndClose();
        waitSaved();
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(test::toastText(), c.toast);
            // Refused before any write, the edit is still just unsaved, so the status is dirty and
            // not failed.
            EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
            EXPECT_EQ(m_closed, closed);
            EXPECT_EQ(test::rowOf("note_cards", id + "a")["answer"], "答");
            EXPECT_EQ(documentToCompatibleMarkdown(view.editorStateOf(answer)->document()), written);
            continue;
        }
        // What is stored opens again for editing.
        EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
        const QString stored = QString::fromStdString(test::rowOf("note_cards", id + "a")["answer"].get<std::string>());
        // Exactly the limit is still allowed, and reopening the note below proves that the reader
        // draws the line at the same byte.
        EXPECT_EQ(cardTextBytes(stored), limit);
        delete m_view.data();
        EXPECT_TRUE(open(QString::fromStdString(id)).editorStateOf(answer)->isEditable());
    }
}

// An image with no stored width is scaled to the card, and an edit that does not change the height
// of the lines above must neither move nor rebuild it.
TEST_F(EditorTest, AnImageWithoutAWidthFillsTheCardInProportionAndStaysPutWhileTypingAboveIt)
{
    QImage picture(520, 260, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Carried inside the address itself, the picture loads without a network.
    const QString url = u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", (u"1. 光反应\n\n1. 暗反应\n\n![]("_s + url + u")\n"_s).toStdString());
    DesktopEditorView& view = open(u"n1"_s);
    RichTextEditor* editor = view.sectionOf(u"c1"_s)->cardEditor()->editor();
    // The component can exist before its picture has loaded, so the wait also asks for a height
    // that only the scaled picture reaches.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->blockComponent(2) && editor->blockComponent(2)->height() > 200; }, 30000));
    QWidget* image = editor->blockComponent(2);
    const QRect placed = image->geometry();
    EXPECT_LE(placed.width(), editor->width());
    // The picture is twice as wide as it is high; the 2 pixels allow for rounding.
    EXPECT_NEAR(placed.height(), placed.width() / 2, 2);
    EXPECT_GT(placed.top(), editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(1))).bottom());

    EditorState* state = view.editorStateOf(u"c1"_s);
    state->setSelection(EditorSelection::caret(2));
    state->insertText(u"在"_s, false);
    QCoreApplication::processEvents();
    // The same widget at the same place: a rebuilt one would have another address even if it
    // looked alike.
    EXPECT_EQ(editor->blockComponent(2), image);
    EXPECT_EQ(image->geometry(), placed);
}

TEST_F(EditorTest, TheStructuredEditorsChangesAreStoredAsTheCardsExtra)
{
    std::function<void(const platform::Json&)> changed;
    std::optional<platform::Json> given;
    // Puts a plain widget in place of the structured editor and keeps its callback, so the test
    // plays the editor's part: it sees the extra the view hands in and sends a change back through
    // the callback.
    DesktopEditorView::setStructuredEditorBuilder(
        [&](const QString& cardType, const std::optional<platform::Json>& extra,
            std::function<void(const platform::Json&)> onChanged, bool dark, QWidget*) {
            EXPECT_EQ(cardType, u"choice"_s);
            EXPECT_TRUE(dark);
            given = extra;
            changed = std::move(onChanged);
            return new QWidget;
        });
    DesktopEditorView& view = open(std::nullopt, NoteType::choice);
    ASSERT_TRUE(changed);
    EXPECT_EQ(given, view.cardExtra(cardId(0)));
    platform::Json extra = *given;
    extra["correct"] = platform::Json::array({"B"});
    // One call is all an editor does to report a change; the view has to turn dirty and keep the
    // new extra for the next save.
    changed(extra);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
    type(cardId(0), u"哪个是质数？"_s);
    save();
    const platform::Rows cards = liveCards(*view.currentNoteId());
    ASSERT_EQ(cards.size(), 1u);
    // The stored extra is the dumped text of exactly what was sent, key order included.
    EXPECT_EQ(cards[0]["extra"], extra.dump());
}

TEST_F(EditorTest, WhatTheUserDoesInTheChoiceEditorIsStoredAsTheExtra)
{
    DesktopEditorView& view = open(std::nullopt, NoteType::choice);
    auto* choice = view.findChild<ChoiceExtraEditor*>();
    ASSERT_TRUE(choice);
    EXPECT_EQ(view.findChild<QLabel*>(u"structuredTitle"_s)->text(), u"选项与答案"_s);
    QTest::keyClicks(choice->optionField(0), u"2"_s);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::dirty);
    // Chip 1 belongs to option B, which becomes the correct answer although its text is still
    // empty.
    choice->chip(1)->click();
    type(cardId(0), u"最小的质数？"_s);
    save();
    EXPECT_EQ(
        liveCards(*view.currentNoteId())[0]["extra"],
        R"({"options":[{"key":"A","text":"2"},{"key":"B","text":""},{"key":"C","text":""},{"key":"D","text":""}],"correct":["B"],"multiple":false,"analysis":""})");
}

// Uses the test clock to run into both time limits without waiting. A missing plan list is
// tolerated and fills in later, while a missing note ends in an error that only a retry clears.
TEST_F(EditorTest, TheInitialisationTimesOut)
{
    // The plan list never comes: after 5 s the editor opens without a plan.
    test::awaitDone([this](auto done) { m_scope.read(planProvider).loadPlans(done); });
    // The plans were loaded once just before, so the gate catches the load that the editor itself
    // starts.
    auto planGate = keep(m_gated->gateNextPlans());
    DesktopEditorView& view = open(std::nullopt, NoteType::qa, {}, false);
    // The clock moves only once the load is known to be held; otherwise the limit could pass
    // before the load had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return planGate->entered.load(); }, 30000));
    // One millisecond short of the limit the view must still be loading, and the next one tips it
    // over.
    m_device->advance(DesktopEditorView::planTimeoutMs - 1);
    EXPECT_TRUE(view.isLoading());
    m_device->advance(1);
    EXPECT_FALSE(view.isLoading());
    EXPECT_FALSE(view.errorText());
    // Without a plan the button shows its general label in place of a plan name.
    EXPECT_EQ(view.reviewModeLabel(), u"复习方式"_s);
    planGate->open();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view.reviewModeLabel() == u"SM-19"_s; }, 30000)); // a late plan still shows
    delete m_view.data();

    // The note row never comes: after 10 s the error screen; "重试" loads it.
    seedNote("n1", "旧名");
    seedCard("n1", "c1", "question", "问");
    test::Gate rowGate;
    holdAt("folderById", rowGate);
    DesktopEditorView& stored = open(u"n1"_s, std::nullopt, {}, false);
    EXPECT_EQ(stored.titleText(), u"加载中…"_s);
    m_device->advance(DesktopEditorView::initTimeoutMs);
    EXPECT_FALSE(stored.isLoading());
    EXPECT_EQ(stored.errorText(), u"编辑器初始化超时（超过 10s）"_s);
    EXPECT_EQ(stored.findChild<QLabel*>(u"editorErrorText"_s)->text(), u"编辑器初始化超时（超过 10s）"_s);
    m_hooked->setHook({});
    rowGate.open();
    // Lets the held row arrive and be delivered, so the next check really tests that a result
    // after the timeout is dropped.
    platform::workerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored.errorText(), u"编辑器初始化超时（超过 10s）"_s); // the late row is not taken

    // A read that fails gives its own message with the reason, different from the one for a read
    // that takes too long.
    failAt("folderById", u"坏了"_s);
    stored.retry();
    waitLoaded();
    EXPECT_EQ(stored.errorText(), u"编辑器初始化失败：坏了"_s);
    m_hooked->setHook({});
    stored.findChild<QPushButton*>(u"editorRetry"_s)->click();
    waitLoaded();
    EXPECT_FALSE(stored.errorText());
    EXPECT_EQ(stored.cards().size(), 1);
    EXPECT_EQ(stored.titleText(), u"旧名"_s);
}

// An id without a row is no error: the editor opens with a question and an answer card, as for a
// new question note.
TEST_F(EditorTest, AMissingNoteRowShowsTheDefaultCards)
{
    DesktopEditorView& view = open(u"gone"_s);
    EXPECT_FALSE(view.errorText());
    ASSERT_EQ(view.cards().size(), 2);
    EXPECT_EQ(view.cards()[0].cardType, u"question"_s);
}

// A way out answers once what was typed is stored locally, also what was
// typed while a save ran. An edit it cannot store is asked about once, with
// the reason, by a way that may ask; one that cannot ask stores the cards that
// fit, names what it could not keep, and closes a question left open.
TEST_F(EditorTest, AWayOutAnswersAfterTheLocalWriteAndAsksOnlyWhenItCannotStore)
{
    OpenEdits& edits = m_scope.read(openEditsProvider);
    std::optional<LeaveAnswer> answer;
    // The old answer is cleared before each request, so a value found later belongs to this one.
    // The return value says whether the request was accepted.
    const auto leave = [&](LeaveWay way) {
        answer.reset();
        EXPECT_TRUE(edits.leave(way, [&](LeaveAnswer a) { answer = a; }));
    };
    const auto waitAnswer = [&] { return QTest::qWaitFor([&] { return answer.has_value(); }, 30'000); };
    DesktopEditorView& view = open(std::nullopt, NoteType::qa);
    leave(LeaveWay::close);
    EXPECT_EQ(answer, LeaveAnswer::go) << "nothing typed";
    EXPECT_TRUE(notes().empty());

    type(cardId(0), u"问"_s);
    test::Gate gate;
    holdAt("saveNewCards", gate);
    view.saveNote();
    type(cardId(0), u"题"_s);
    leave(LeaveWay::signOut);
    EXPECT_FALSE(answer) << "answered while the save runs";
    // A second request for a way that is already pending is turned down, and its callback must
    // never run.
    EXPECT_FALSE(edits.leave(LeaveWay::signOut, [](LeaveAnswer) { FAIL() << "a second sign-out"; }));
    gate.open();
    ASSERT_TRUE(waitAnswer());
    EXPECT_EQ(answer, LeaveAnswer::go);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::saved);
    ASSERT_EQ(notes().size(), 1u);
    // The first save held only 问. The answer was kept back until a further write had stored 题 too.
    EXPECT_EQ(notes()[0]["folder_name"], "问题") << "what was typed during the first save";
    const QString noteId = QString::fromStdString(notes()[0]["id"].get<std::string>());

    // The local write fails: asked once with the reason; back to the edits.
    type(cardId(1), u"答"_s);
    failAt("updateNoteCards", u"磁盘已满"_s);
    leave(LeaveWay::close);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layers() == 1; }, 30'000));
    QWidget* dialog = platform::OverlayHost::of(&m_window).topContent();
    EXPECT_EQ(dialog->findChild<QLabel*>(u"confirmText"_s)->text(), u"保存失败：磁盘已满"_s);
    EXPECT_EQ(dialog->findChild<QPushButton*>(u"confirmCancel"_s)->text(), u"返回"_s);
    EXPECT_EQ(dialog->findChild<QPushButton*>(u"confirmAccept"_s)->text(), u"放弃修改"_s);
    answerDialog("confirmCancel");
    ASSERT_TRUE(waitAnswer());
    // "返回" answers the request with stay, so whoever wanted to close has to give up and the edits
    // remain.
    EXPECT_EQ(answer, LeaveAnswer::stay);
    EXPECT_EQ(view.saveStatus(), EditorSaveStatus::failed);

    // Asked again and refused meanwhile: the question goes with the page.
    leave(LeaveWay::close);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layers() == 1; }, 30'000));
    std::optional<LeaveAnswer> refused;
    // This way cannot ask, so it overrides the open question: the dialog goes, the earlier request
    // is answered with stay, and this one with go.
    edits.leave(LeaveWay::refusedSession, [&](LeaveAnswer a) { refused = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.has_value() && answer.has_value(); }, 30'000));
    EXPECT_EQ(answer, LeaveAnswer::stay);
    EXPECT_EQ(refused, LeaveAnswer::go);
    EXPECT_EQ(layers(), 0);
    EXPECT_EQ(edits.takeNotKept(), QStringList{u"笔记的修改未能保存：保存失败：磁盘已满"_s});

    // A card too long to be read again: the others are stored, and it is named.
    m_hooked->setHook({});
    // Read from storage before the edit, because the comparison below is about the row being left
    // alone, whatever it holds.
    const auto answerBefore = test::rowOf("note_cards", cardId(1).toStdString())["answer"].get<std::string>();
    type(cardId(0), u"！"_s);
    // At 3 bytes each, 400,000 characters come to about 1.2 million bytes, which is above the
    // limit for a card.
    type(cardId(1), QString(400'000, u'字'));
    leave(LeaveWay::refusedSession);
    ASSERT_TRUE(waitAnswer());
    EXPECT_EQ(answer, LeaveAnswer::go);
    const platform::Rows cards = liveCards(noteId);
    ASSERT_EQ(cards.size(), 2u);
    // Keyed by card type, so the checks do not depend on the order of the rows.
    std::map<std::string, std::string> stored;
    for (const platform::Json& card : cards)
        stored[card["card_type"].get<std::string>()] = card["answer"].get<std::string>();
    EXPECT_EQ(stored["question"], "问题！\n");
    EXPECT_EQ(stored["answer"], answerBefore) << "the over-long card as it was stored";
    const QStringList notKept = edits.takeNotKept();
    // A single entry also shows that takeNotKept() emptied the list when it was read above; the
    // disk message does not come back.
    ASSERT_EQ(notKept.size(), 1);
    EXPECT_TRUE(notKept[0].startsWith(u"「答案」内容过长，超出 1 MB 上限"_s)) << notKept[0].toStdString();
}

// A page fading out starts at full opacity, where Qt's effect draws the page
// straight onto the device it holds: the effect of an inactive card nested in
// it is handed a painter that could not begin on that device.
TEST_F(EditorTest, AnInactiveCardIsDrawnWhileTheRouterFadesItsPageOut)
{
    // The router decides when the page is deleted, so a guarded pointer tells whether it is still
    // there.
    QPointer<DesktopEditorView> editor;
    platform::Router router({{u"/editor"_s,
                              [&]() -> QWidget* {
                                  editor = new DesktopEditorView(m_scope, u"root"_s, std::nullopt, NoteType::qa, {},
                                                                 {});
                                  return editor;
                              }},
                             {u"/login"_s, [] { return new QWidget; }}},
                            u"/editor"_s, {});
    auto* routerView = new platform::RouterView(router, &m_window);
    m_window.layout()->addWidget(routerView);
    m_window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor && !editor->isLoading(); }, 30'000));
    // The second card is the answer, which is inactive after opening and is therefore drawn
    // through an opacity effect.
    CardSection* faded = editor->sectionOf(editor->cards().at(1).id.value_or(QString()));
    ASSERT_TRUE(faded);
    ASSERT_FALSE(faded->isActive());
    const QRect area(faded->mapTo(&m_window, QPoint()), faded->size());
    auto* effect = static_cast<QGraphicsOpacityEffect*>(faded->graphicsEffect());
    // At opacity 0 the card draws nothing, which gives a picture of the same area without it. If
    // the card failed to draw during the fade, the later picture would equal this one.
    effect->setOpacity(0);
    const QImage withoutTheCard = m_window.grab(area).toImage();
    effect->setOpacity(0.7);

    router.go(u"/login"_s);
    ASSERT_TRUE(editor) << "the leaving page stays for its fade";
    EXPECT_NE(m_window.grab(area).toImage(), withoutTheCard);
    // Once the fade is over the router view deletes the page, which empties the guarded pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor; }, 30'000));
    // The view refers to the local router, which ends with this function, while the window lives
    // longer; so the view has to be deleted first.
    delete routerView;
}

} // namespace
} // namespace bw
