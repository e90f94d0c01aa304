/*
 * Drives the note editor's save from a request down to the local tables and the loopback service,
 * then checks the rows, the requests and the review steps that result. The fixture wires one
 * repository and one version counter into a scope and hands the controller review steps that only
 * write to a call list. Tests build a request, run it through a helper that waits for either
 * callback, and read the tables directly, so a wrong write can't hide behind the notifiers' own
 * state. The last test leaves the fixture's controller aside and resolves the real one from a
 * scope of its own.
 */
#include <memory>
#include <string>

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/network/network_providers.h"
#include "app/core/network/response_interceptor.h"
#include "app/features/notes/application/folder_notifier.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/note_editor_controller.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/review_repository_provider.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/utils/logging/app_logger.h"
#include "platform/http/http_client.h"
#include "platform/state/provider_scope.h"
#include "tests/support/network/signed_in_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"
#include "tests/support/notes/notes_state_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// One fixed operation time, so create_time and update_time can be compared exactly with what the
// request carried.
constexpr qint64 savedAt = 1'700'000'000'000;

// The editor's save over the real repository; card writes go to the loopback
// fake, signed in as one session. The review side is recorded, not run.
class NoteEditorTest : public test::NotesStateTest
{
protected:
    void SetUp() override
    {
        // The base goes first: m_repository and m_version, used below, are inherited from it.
        test::NotesStateTest::SetUp();
        const QString base = QString::fromStdString(m_fake.baseUrl());
        auto client = test::signedInClient(m_fake, "13800000000");
        auto open = [] { return true; };
        // The real repository sits inside a hooked one, so a test can make a single named
        // operation throw through setHook while the others still run for real. The notifiers below
        // share this same object.
        m_repository = std::make_shared<test::HookedNoteRepository>(std::make_shared<NoteRepositoryImpl>(
            std::make_shared<FolderServer>(std::make_shared<FolderApiService>(client, base), open),
            std::make_shared<NoteCardServer>(
                std::make_shared<NoteCardApiService>(client, base),
                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, open)));

        // The scope and the FolderNotifier get the same counter object, so the tests can read
        // every bump straight from m_version.
        m_scope.overrideWithValue(notesDataVersionProvider, m_version);
        m_scope.overrideWith(folderProvider, [this](platform::Ref&) {
            return std::make_shared<FolderNotifier>(m_repository, u"u1"_s, m_version);
        });
        m_scope.overrideWith(noteCardProvider, [this](platform::Ref&) {
            return std::make_shared<NoteCardNotifier>(m_repository, u"u1"_s);
        });
        // Built last, when the overrides it works with through m_scope are in place.
        m_controller = std::make_unique<NoteEditorController>(m_scope, reviewSteps());
    }
    void TearDown() override
    {
        // The controller's steps capture this fixture, so it goes before the base takes its part
        // down. The logger reset matters to the one test that calls init, and keeps its log file
        // out of later tests.
        m_controller.reset();
        AppLogger::resetForTesting();
        test::NotesStateTest::TearDown();
    }

    // Both steps call back before they return, so their entries in m_calls show the order in which
    // the controller asked for them.
    NoteEditorReviewSteps reviewSteps()
    {
        NoteEditorReviewSteps steps;
        steps.createTask = [this](const QString& noteId, const std::optional<ReviewPlan>& plan, OnDone done,
                                  OnFailure failed) {
            // Written before the outcome is chosen, so a failed attempt is listed too. A note
            // saved without a plan gives "task <id> none", one with an fsrs7 plan "task <id>
            // fsrs7".
            m_calls << u"task "_s + noteId + u' ' + (plan ? plan->planType : u"none"_s);
            if (m_taskError)
                failed(AppException(*m_taskError));
            else
                done();
        };
        steps.reloadPending = [this](OnDone done, OnFailure) {
            m_calls << u"pending"_s;
            done();
        };
        return steps;
    }

    // A success fills savedId alone. A failure fills error, and also storedNoteId when the note's
    // row was written before the failure.
    struct Outcome
    {
        std::optional<QString> savedId;
        std::optional<QString> error;
        std::optional<QString> storedNoteId;
    };
    // Turns the callback-style save into a plain call. The callbacks write to locals of this
    // frame, so it has to wait for one of them before it returns.
    Outcome save(const SaveNoteRequest& request)
    {
        Outcome out;
        bool over = false;
        m_controller->saveNote(
            request,
            [&](QString id) {
                out.savedId = id;
                over = true;
            },
            [&](const AppException& e, const std::optional<QString>& stored) {
                out.error = e.message();
                out.storedNoteId = stored;
                over = true;
            });
        // qWaitFor keeps processing events while it waits, so completions posted to this thread
        // can still arrive. If neither callback runs within 30 seconds the test is marked failed
        // and the Outcome comes back empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return over; }, 30000));
        return out;
    }

    // Leaves noteId and parentId unset, which makes it a new note at the top level; tests change
    // only the fields they are about.
    static SaveNoteRequest newNote()
    {
        SaveNoteRequest r;
        // The second card names no type on purpose: it has to be stored as a supplement. The temp_
        // ids are the editor's own and must not reach the table.
        r.editorCards = {ordered_json{{"id", "temp_1"}, {"cardType", "question"}, {"title", "问"}, {"answer", "答一"}},
                         ordered_json{{"id", "temp_2"}, {"answer", "补充"}}};
        r.noteType = NoteType::qa;
        r.operationTime = savedAt;
        r.title = u"问"_s;
        return r;
    }

    // Returns live cards only, so softly deleted ones don't count. Sorting by the type's text puts
    // "question" before "supplement", which makes the indexes in the tests stable.
    [[nodiscard]] static platform::Rows cardsOf(const QString& noteId)
    {
        return DatabaseService::query(u"note_cards"_s,
                                      {.where = u"folder_id = ? AND delete_time IS NULL"_s,
                                       .whereArgs = {noteId.toStdString()},
                                       .orderBy = u"card_type"_s});
    }

    test::FakeService m_fake;
    platform::ProviderScope m_scope;
    std::unique_ptr<NoteEditorController> m_controller;
    QStringList m_calls;
    // When set, the task step fails with this message; otherwise it succeeds.
    std::optional<QString> m_taskError;
};

TEST_F(NoteEditorTest, ANewNoteStoresItsRowAndCardsThenMakesItsTaskAndReloadsThePendingReviews)
{
    struct Case
    {
        const char* name;
        std::optional<QString> noteId;
    };
    // An absent id and an empty one must both be taken as a new note.
    for (const Case& c : {Case{"no id", std::nullopt}, Case{"empty id", u""_s}}) {
        SCOPED_TRACE(c.name);
        // The fixture lives through both rounds, so the calls and requests of the first must go
        // before the second is counted. The version counter is not reset.
        m_calls.clear();
        m_fake.clearRequests();
        SaveNoteRequest request = newNote();
        request.noteId = c.noteId;
        const Outcome out = save(request);
        ASSERT_TRUE(out.savedId);
        const QString id = *out.savedId;
        // A note's id is 32 hex digits without hyphens, unlike the card ids checked further down.
        EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(id).hasMatch()) << id.toStdString();

        const ordered_json row = test::rowOf("folders", id.toStdString());
        EXPECT_TRUE(row["parent_id"].is_null());
        EXPECT_EQ(row["level"], 1);
        EXPECT_EQ(row["type"], 1);
        EXPECT_EQ(row["folder_name"], "问");
        EXPECT_EQ(row["version"], 1);
        EXPECT_EQ(row["create_time"], savedAt);

        const platform::Rows cards = cardsOf(id);
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(cards[0]["card_type"], "question");
        EXPECT_EQ(cards[1]["card_type"], "supplement");
        // A UUID without braces has 32 digits and 4 hyphens, 36 characters, so a leftover "temp_1"
        // would fail here.
        for (const ordered_json& card : cards)
            EXPECT_EQ(card["id"].get<std::string>().size(), 36u);
        EXPECT_EQ(m_fake.requestCount("POST", "/api/cards/batch"), 1); // before the save reported back
        // The notifier's state already holds both cards when the save reports back.
        EXPECT_EQ(m_scope.read(noteCardProvider).state().value(id).size(), 2);

        // Comparing the whole list checks order and count together: the task first, then one
        // reload, and nothing else.
        EXPECT_EQ(m_calls, (QStringList{u"task "_s + id + u" none"_s, u"pending"_s}));
    }
    // One bump for each save, over the two rounds of the loop.
    EXPECT_EQ(m_version->state(), 2);
}

TEST_F(NoteEditorTest, ANewNoteUnderAFolderTakesItsPathAndItsPlanGoesToTheTask)
{
    // P lies at level 2 with the path ["A"]. The note's path is P's path plus P itself, two
    // entries, which puts the note at level 3.
    test::insertFolder({.id = "P", .parentId = "A", .ancestors = R"(["A"])", .level = 2});
    SaveNoteRequest request = newNote();
    request.parentId = u"P"_s;
    ReviewPlan plan;
    plan.id = u"plan_x"_s;
    plan.planType = u"fsrs7"_s;
    request.plan = plan;
    const Outcome out = save(request);
    ASSERT_TRUE(out.savedId);
    const ordered_json row = test::rowOf("folders", out.savedId->toStdString());
    EXPECT_EQ(row["parent_id"], "P");
    EXPECT_EQ(row["ancestors"], R"(["A","P"])");
    EXPECT_EQ(row["level"], 3); // the depth of its path, not the 1 the editor gives
    EXPECT_EQ(m_calls.value(0), u"task "_s + *out.savedId + u" fsrs7"_s);
}

TEST_F(NoteEditorTest, AFailedTaskCreationIsLoggedAndTheSaveStillSucceeds)
{
    // Without init there would be no log file for the check at the end to read.
    AppLogger::init();
    m_taskError = u"计划不存在"_s;
    const Outcome out = save(newNote());
    ASSERT_TRUE(out.savedId);
    EXPECT_FALSE(out.error);
    // Index 0 is the failed task attempt, so the pending list is reloaded even after that failure.
    EXPECT_EQ(m_calls.value(1), u"pending"_s);
    QFile log(AppLogger::currentLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(u"创建复习任务失败: noteId="_s + *out.savedId + u", error=计划不存在"_s));
}

TEST_F(NoteEditorTest, WhenTheCardsOfANewNoteFailTheStoredNoteIsNamedSoARetryEditsIt)
{
    m_repository->setHook([](const char* op) {
        // The comparison goes through string_view because == on two char pointers would compare
        // addresses, not text.
        if (std::string_view(op) == "saveNewCards")
            throw AppException(u"磁盘已满"_s);
    });
    const Outcome out = save(newNote());
    EXPECT_FALSE(out.savedId);
    EXPECT_EQ(out.error, u"磁盘已满"_s);
    ASSERT_TRUE(out.storedNoteId);
    // The folder row is written before the cards and is not rolled back when they fail, so its id
    // has to reach the caller; a retry without it would create a second note.
    EXPECT_EQ(test::rowOf("folders", out.storedNoteId->toStdString())["folder_name"], "问");
    // The review steps come after the cards, so neither was started.
    EXPECT_TRUE(m_calls.isEmpty());
}

TEST_F(NoteEditorTest, AnExistingNoteGetsTheNewCardsAndTitleAndKeepsItsVersionAndTask)
{
    test::insertFolder({.id = "N", .type = 1});
    // A value other than the 1 a new note gets, so that both a reset and a bump would show up
    // below.
    DatabaseService::database().execute(u"UPDATE folders SET version = 3 WHERE id = 'N'"_s);
    test::insertCard("A", "N", "question", 1000);
    test::insertCard("B", "N", "answer", 1000);
    const QList<NoteCard> stored = m_repository->cardsByFolderId(u"u1"_s, u"N"_s);
    const std::optional<Folder> storedRow = m_repository->folderById(u"u1"_s, u"N"_s);
    ASSERT_EQ(stored.size(), 2);
    ASSERT_TRUE(storedRow);

    SaveNoteRequest request;
    // Card A is edited and temp_x is new. B is among the stored cards but not here, and that
    // absence is what deletes it.
    request.editorCards = {ordered_json{{"id", "A"}, {"cardType", "question"}, {"answer", "改过"}},
                           ordered_json{{"id", "temp_x"}, {"cardType", "supplement"}, {"answer", "新"}}};
    request.storedCards = stored;
    request.noteId = u"N"_s;
    request.operationTime = savedAt;
    request.title = u"新标题"_s;
    const Outcome out = save(request);
    EXPECT_EQ(out.savedId, u"N"_s);

    const ordered_json row = test::rowOf("folders", "N");
    EXPECT_EQ(row["folder_name"], "新标题");
    EXPECT_EQ(row["version"], 3);
    EXPECT_EQ(row["update_time"], savedAt);
    // Deletion is soft: B's row stays, with its delete_time set.
    EXPECT_FALSE(test::rowOf("note_cards", "B")["delete_time"].is_null());
    EXPECT_EQ(test::rowOf("note_cards", "A")["answer"], "改过");
    // Two stored, minus B, plus the new one, leaves two live cards.
    EXPECT_EQ(cardsOf(u"N"_s).size(), 2u);
    EXPECT_EQ(m_scope.read(noteCardProvider).state().value(u"N"_s).size(), 2);
    EXPECT_EQ(m_version->state(), 1);
    EXPECT_TRUE(m_calls.isEmpty()); // the task is the editor's own business here
}

// The whole chain as the editor reaches it: the review side is the real
// gateway and pending list, over a local review repository.
TEST_F(NoteEditorTest, TheEditorsControllerGivesANewNoteAnSm19TaskAndReloadsThePendingList)
{
    // A separate scope, so neither the fixture's recording steps nor its notifier overrides take
    // part. The repository is still the one from SetUp, with no hook set.
    platform::ProviderScope scope;
    scope.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<test::TestAuth>(u"u1"_s));
    scope.overrideWithValue<NoteRepository>(noteRepositoryProvider, m_repository);
    scope.overrideWithValue(reviewRepositoryProvider, std::make_shared<ReviewRepositoryImpl>(nullptr, nullptr));

    std::optional<QString> saved;
    // No failure callback is given, so a failed save shows up as the wait below running out.
    scope.read(noteEditorControllerProvider).saveNote(newNote(), [&](QString id) { saved = id; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 30000));

    const platform::Rows tasks = DatabaseService::query(
        u"user_plan_task"_s,
        {.where = u"folder_id = ? AND delete_time IS NULL"_s, .whereArgs = {saved->toStdString()}});
    ASSERT_EQ(tasks.size(), 1u);
    // The default plan's id starts with the user's id, here u1.
    EXPECT_EQ(tasks[0]["plan_id"], "u1_plan_sm19_default");
    EXPECT_EQ(tasks[0]["algorithm_type"], 0);
    EXPECT_EQ(tasks[0]["user_id"], "u1");
    EXPECT_EQ(cardsOf(*saved).size(), 2u);
    const PendingTasksState& pending = scope.read(pendingTasksProvider).state();
    EXPECT_FALSE(pending.isLoading);
    // The operation time is fixed while the clock moves on, so the test asks for one task in total
    // and not for a particular group.
    EXPECT_EQ(pending.overdueCount + pending.todayCount + pending.laterCount, 1);
}

} // namespace
} // namespace bw
