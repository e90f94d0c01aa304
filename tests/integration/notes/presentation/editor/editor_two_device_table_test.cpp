#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include "app/features/notes/domain/note_elsewhere.h"
#include "tests/integration/notes/presentation/editor/editor_two_devices.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// Where B's editor is when the steps begin.
enum class Start {
    clean,
    dirty,   // B typed into the answer
    barUp,   // ... and A changed the answer, which B downloaded
    saving,  // B typed and saves; the service holds the card call a while
    deleted, // A deleted the note, which B downloaded
};

// What happens next, in order. The ways out of the editor join this list.
enum class Step {
    type,         // B types into the answer
    save,         // B saves
    takeOther,    // "使用其他设备的版本"
    keepMine,     // "保留我的修改"
    aEdits,       // A changes the answer; B synchronises
    aEditsOther,  // A changes the question; B synchronises
    aAddsCard,    // A adds a supplement; B synchronises
    aRemovesCard, // A removes the supplement B never touched; B synchronises
    aMoves,       // A moves the note to F; B synchronises
    aMovesUnseen, // ... and B synchronises without telling the editor (its base is stale)
    aDeletes,     // A deletes the note; B synchronises
};

const QString question = u"什么是细胞？"_s;
const QString answer = u"生命的基本单位"_s;
const QString typed = answer + u"（B）\n"_s;
const std::map<QString, QString> base = {{u"question"_s, question}, {u"answer"_s, answer}, {u"旧补充"_s, u"旧"_s}};

std::map<QString, QString> with(std::map<QString, QString> cards, const QString& key,
                                const std::optional<QString>& text)
{
    if (text)
        cards[key] = *text;
    else
        cards.erase(key);
    return cards;
}

struct Case
{
    const char* name;
    Start start;
    std::vector<Step> steps;
    // What B's file, A's file (after A synchronised) and the service hold;
    // none: the note is not live anywhere.
    std::optional<std::map<QString, QString>> stored;
    QString shownAnswer;
    EditorSaveStatus status;
    std::optional<QString> notice = std::nullopt;
    QString parent = u"P"_s;
    std::optional<QString> crumbFolder = std::nullopt; // none: parent
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

const std::vector<Case> cases = {
    {"CleanType", Start::clean, {Step::type}, base, answer + u"！"_s, EditorSaveStatus::dirty},
    {"CleanAEdits",
     Start::clean,
     {Step::aEdits},
     with(base, u"answer"_s, u"A 改"_s),
     u"A 改"_s,
     EditorSaveStatus::saved},
    {"CleanAAdds",
     Start::clean,
     {Step::aAddsCard},
     with(base, u"A 的补充"_s, u"新"_s),
     answer,
     EditorSaveStatus::saved},
    {"CleanARemoves",
     Start::clean,
     {Step::aRemovesCard},
     with(base, u"旧补充"_s, std::nullopt),
     answer,
     EditorSaveStatus::saved},
    {"CleanAMoves", Start::clean, {Step::aMoves}, base, answer, EditorSaveStatus::saved, std::nullopt, u"F"_s},
    {"CleanADeletes",
     Start::clean,
     {Step::aDeletes},
     std::nullopt,
     answer,
     EditorSaveStatus::saved,
     noteDeletedElsewhere},
    {"DirtySave",
     Start::dirty,
     {Step::save},
     with(base, u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved},
    {"DirtyAEdits",
     Start::dirty,
     {Step::aEdits},
     with(base, u"answer"_s, u"A 改"_s),
     answer + u"（B）"_s,
     EditorSaveStatus::dirty,
     noteChangedElsewhere},
    // The card B left alone takes A's text; B's own card stays B's.
    {"DirtyAEditsOtherKeepMine",
     Start::dirty,
     {Step::aEditsOther, Step::keepMine},
     with(with(base, u"question"_s, u"A 问"_s), u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved},
    // A's card survives B's saves, the second as the first.
    {"DirtyAAddsSaveTwice",
     Start::dirty,
     {Step::aAddsCard, Step::save, Step::type, Step::save},
     with(with(base, u"A 的补充"_s, u"新"_s), u"answer"_s, answer + u"（B）！\n"_s),
     answer + u"（B）！"_s,
     EditorSaveStatus::saved,
     noteChangedElsewhere},
    {"DirtyARemovesSave",
     Start::dirty,
     {Step::aRemovesCard, Step::save},
     with(with(base, u"旧补充"_s, std::nullopt), u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved,
     noteChangedElsewhere},
    // A's move survives B's save.
    {"DirtyAMovesSave",
     Start::dirty,
     {Step::aMoves, Step::save},
     with(base, u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved,
     std::nullopt,
     u"F"_s},
    // The save goes onto the stored row, not onto the editor's stale one.
    {"DirtyAMovesUnseenSave",
     Start::dirty,
     {Step::aMovesUnseen, Step::save},
     with(base, u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved,
     std::nullopt,
     u"F"_s,
     u"P"_s},
    // A move that comes after A's replacement leaves the notice of it up.
    {"DirtySaveAEditsAMoves",
     Start::dirty,
     {Step::save, Step::aEdits, Step::aMoves},
     with(base, u"answer"_s, u"A 改"_s),
     u"A 改"_s,
     EditorSaveStatus::saved,
     noteReplacedElsewhere,
     u"F"_s},
    {"DirtyADeletesSave",
     Start::dirty,
     {Step::aDeletes, Step::save},
     std::nullopt,
     answer + u"（B）"_s,
     EditorSaveStatus::failed,
     noteDeletedElsewhere},
    {"BarType",
     Start::barUp,
     {Step::type},
     with(base, u"answer"_s, u"A 的答案"_s),
     answer + u"（B）！"_s,
     EditorSaveStatus::dirty,
     noteChangedElsewhere},
    {"BarTakeOther",
     Start::barUp,
     {Step::takeOther},
     with(base, u"answer"_s, u"A 的答案"_s),
     u"A 的答案"_s,
     EditorSaveStatus::saved},
    {"BarKeepMine",
     Start::barUp,
     {Step::keepMine},
     with(base, u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved},
    // The choice after a save is stored too, on both devices and the service.
    {"BarSaveTakeOther",
     Start::barUp,
     {Step::save, Step::takeOther},
     with(base, u"answer"_s, u"A 的答案"_s),
     u"A 的答案"_s,
     EditorSaveStatus::saved},
    {"BarSaveKeepMine",
     Start::barUp,
     {Step::save, Step::keepMine},
     with(base, u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved},
    {"BarAMovesSave",
     Start::barUp,
     {Step::aMoves, Step::save},
     with(base, u"answer"_s, typed),
     answer + u"（B）"_s,
     EditorSaveStatus::saved,
     noteChangedElsewhere,
     u"F"_s},
    // Typed while the save runs: stored by the next one, not by this.
    {"SavingType",
     Start::saving,
     {Step::type},
     with(base, u"answer"_s, typed),
     answer + u"（B）！"_s,
     EditorSaveStatus::dirty},
    {"DeletedTypeSave",
     Start::deleted,
     {Step::type, Step::save},
     std::nullopt,
     answer + u"！"_s,
     EditorSaveStatus::failed,
     noteDeletedElsewhere},
};

class EditorOnTwoDevicesTable : public test::EditorOnTwoDevices, public ::testing::WithParamInterface<Case>
{
protected:
    // The download's read and the writes in the background have answered.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            test::SyncDevice::settle();
            platform::workerPool().waitForDone();
            QCoreApplication::processEvents();
        }
    }
    void downloadOnB()
    {
        syncB();
        settle();
    }
    void begin(Start start)
    {
        if (start == Start::dirty || start == Start::barUp || start == Start::saving)
            typeInto(u"answer"_s, u"（B）"_s);
        if (start == Start::saving) {
            fake.addFault({.kind = test::FakeFault::Kind::delay,
                           .method = "POST",
                           .pathPattern = "/api/cards/batch",
                           .delay = std::chrono::milliseconds(800)});
            view->saveNote();
            ASSERT_TRUE(view->isSaving());
        }
        if (start == Start::barUp) {
            editOnA("A 的答案");
            downloadOnB();
            ASSERT_EQ(view->elsewhereNotice(), noteChangedElsewhere);
        }
        if (start == Start::deleted) {
            deleteOnA();
            downloadOnB();
            ASSERT_EQ(view->elsewhereNotice(), noteDeletedElsewhere);
        }
    }
    void run(Step step)
    {
        // A's writes, each followed by B's synchronisation.
        const std::map<Step, std::function<void()>> onA = {
            {Step::aEdits, [&] { editOnA("A 改"); }},
            {Step::aEditsOther,
             [&] {
                 editOnA({{u"question"_s, u"A 问"_s}});
             }},
            {Step::aAddsCard, [&] { addCardOnA(u"A 的补充"_s, u"新"_s); }},
            {Step::aRemovesCard, [&] { removeCardOnA(u"旧补充"_s); }},
            {Step::aMoves, [&] { moveOnA(u"F"_s); }},
            {Step::aDeletes, [&] { deleteOnA(); }},
        };
        if (step == Step::aMovesUnseen) {
            moveOnA(u"F"_s);
            EXPECT_TRUE(b->manager().sync().success);
            return;
        }
        if (const auto write = onA.find(step); write != onA.end()) {
            write->second();
            downloadOnB();
            return;
        }
        if (step == Step::type)
            typeInto(u"answer"_s, u"！"_s);
        else if (step == Step::save)
            view->saveNote();
        else if (step == Step::takeOther)
            view->takeOtherDevicesVersion();
        else if (step == Step::keepMine)
            view->keepOwnVersion();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSaving(); }, 30000));
    }
};

TEST_P(EditorOnTwoDevicesTable, WhatIsShownAndWhatBothDevicesAndTheServiceStore)
{
    const Case& c = GetParam();
    begin(c.start);
    for (Step step : c.steps)
        run(step);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSaving(); }, 30000));
    settle();

    EXPECT_EQ(shown(u"answer"_s), c.shownAnswer);
    EXPECT_EQ(view->saveStatus(), c.status);
    EXPECT_EQ(view->elsewhereNotice(), c.notice);
    const auto* bar = view->findChild<QWidget*>(u"editorElsewhereBar"_s);
    const std::optional<QString> barShows = bar->isVisibleTo(view.data())
        ? std::optional(view->findChild<QLabel*>(u"editorElsewhereText"_s)->text())
        : std::nullopt;
    EXPECT_EQ(barShows, c.notice) << "the bar";
    EXPECT_EQ(view->findChild<QLabel*>(u"editorCrumbs"_s)->text(),
              u"我的笔记 › 文件夹 "_s + c.crumbFolder.value_or(c.parent));
    if (c.stored && c.status == EditorSaveStatus::saved) {
        // What is shown is what is stored: the same cards.
        std::map<QString, QString> shownCards;
        for (const NoteCard& card : view->cards())
            shownCards[keyOf(card)] = shown(keyOf(card));
        std::map<QString, QString> storedCards;
        for (const auto& [key, text] : *c.stored)
            storedCards[key] = text.endsWith(u'\n') ? text.chopped(1) : text;
        EXPECT_EQ(shownCards, storedCards);
    }

    std::optional<test::HeldNote> expected;
    if (c.stored)
        expected = test::HeldNote{c.parent, c.stored->at(u"question"_s), *c.stored}; // a save names it so
    EXPECT_EQ(heldOn(*b), expected) << "B's file";
    EXPECT_EQ(heldByService(), expected) << "the service";
    syncA();
    EXPECT_EQ(heldOn(*a), expected) << "A's file after its synchronisation";
}

using EditorAwayFromItsFolder = test::EditorOnTwoDevices;

// Opened from the tree while the page shows the top, the editor finds its own path.
TEST_F(EditorAwayFromItsFolder, ShowsTheNotesOwnPath)
{
    delete view.data();
    view = new DesktopEditorView(
        scope, QString(), u"N"_s, std::nullopt, [] {}, {u"我的笔记"_s}, &window);
    window.layout()->addWidget(view);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 30000));
    const auto* crumbs = view->findChild<QLabel*>(u"editorCrumbs"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return crumbs->text() == u"我的笔记 › 文件夹 P"_s; }, 10000))
        << crumbs->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(States, EditorOnTwoDevicesTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace bw
