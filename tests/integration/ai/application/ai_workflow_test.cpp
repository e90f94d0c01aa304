/*
 * Runs AI note generation from submission to stored rows, against a local database, a fake model
 * server and a fake notes service. A test normally queues the model's replies, starts a run
 * through the notifier and spins the Qt event loop until a callback marks the run as over. It then
 * checks the rows, the task kept in the notifier's state and the requests both servers recorded.
 * Replies are used up in the order they were queued, so the queue has to match the order of the
 * model calls. Work that goes on after a run has ended is awaited separately.
 */
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/ai/application/ai_notifier.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/notes/application/notes_data_version.h"
#include "platform/state/worker_pool.h"
#include "tests/support/ai/ai_workflow_scope.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using test::FakeModelReply;

// Two elements, so a run asking for 2 keeps both, while a run asking for 1 shows that the surplus
// is dropped.
const char* qaReply = R"([{"question":"什么是光合作用？","answer":"植物利用光能合成有机物","difficulty":"easy"},
                          {"question":"光合作用在哪里进行？","answer":"叶绿体","difficulty":"medium"}])";
// The array sits inside a Markdown code fence, so the reply can only be read once the fence is set
// aside.
const char* choiceReply = R"(```json
[{"stem":"光合作用的场所是","options":[{"key":"A","text":"叶绿体"},{"key":"B","text":"线粒体"},{"key":"C","text":"核糖体"},{"key":"D","text":"高尔基体"}],"correct":["A"],"analysis":"叶绿体含叶绿素","difficulty":"easy"}]
```)";
// Prose comes before the array here, and the item still has to be found. It is also the only item
// marked hard, which lets the difficulty be traced to the right question.
const char* fillReply =
    R"(好的：[{"stem":"光合作用释放___","blanks":[{"answers":["氧气"],"hint":"一种气体"}],"difficulty":"hard"}])";

// What the callbacks of one run reported. An unset optional means that callback was not called,
// which is different from one called with an empty text. The callbacks write here by reference, so
// the object has to live until the run is over.
struct RunOutcome
{
    std::optional<QString> registered;
    std::optional<QString> finished;
    std::optional<QString> error;
    // The kind of exception is noted while it is being delivered, because only its message is kept
    // afterwards.
    bool errorIsChat = false;
    bool errorIsConfig = false;
    // Set by the finishing and the failing callback alike but not by registration, so waiting on
    // it covers both ends of a run.
    bool over = false;
};

// The database comes from the base fixture, while the fake servers and the provider scope are
// added here. Tests reach the code through ai() and read the outcome back with plain table
// queries, so they check what was stored and not only what was reported.
class AiWorkflowTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the harness and torn down after it, so the harness
        // exists only while the base fixture is in place.
        test::LocalDatabaseTest::SetUp();
        m_harness = std::make_unique<test::AiWorkflowScope>(m_service, m_model);
    }
    void TearDown() override
    {
        // Background jobs may still use what the harness owns, so the pool is emptied before the
        // harness goes. The second wait catches jobs queued while it was being destroyed, before
        // the base fixture is torn down.
        platform::workerPool().waitForDone();
        m_harness.reset();
        platform::workerPool().waitForDone();
        test::LocalDatabaseTest::TearDown();
    }

    // Gives the notifier only after the settings have loaded. Without that wait a run could be
    // submitted before its configuration is known and be refused as unconfigured. Tests call this
    // repeatedly, so load() has to call back on later calls as well.
    AiNotifier& ai()
    {
        AiNotifier& notifier = m_harness->scope().read(aiProvider);
        // The configuration loads in the background at its first read.
        AiSettingsNotifier& settings = m_harness->scope().read(aiSettingsProvider);
        bool loaded = false;
        settings.load([&loaded] { loaded = true; });
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
        return notifier;
    }

    // Builds callbacks that write into the given outcome. They hold a reference to it, so pass an
    // object that outlives the run, not a temporary.
    AiRunCallbacks callbacks(RunOutcome& out)
    {
        return {.onRegistered = [&out](const QString& id) { out.registered = id; },
                .onFinished =
                    [&out](const QString& id) {
                        out.finished = id;
                        out.over = true;
                    },
                .onFailure =
                    [&out](const AppException& e) {
                        out.error = e.message();
                        // The pointer form of dynamic_cast gives null for another type instead of
                        // throwing, so both flags can be tested for any AppException.
                        out.errorIsChat = dynamic_cast<const AiChatException*>(&e) != nullptr;
                        out.errorIsConfig = dynamic_cast<const AiConfigMissingException*>(&e) != nullptr;
                        out.over = true;
                    }};
    }

    // Submits a text run and blocks until it has ended. Parent and level describe the folder being
    // shown: the defaults stand for the root, where the container gets level 1 and its notes level
    // 2. A run that does not end within 30 seconds is recorded as a test failure.
    RunOutcome runText(const NoteTypeCounts& counts, const std::optional<QString>& parent = std::nullopt, int level = 0)
    {
        RunOutcome out;
        ai().submitAnalyze(u"MANUAL"_s, u"光合作用的资料"_s, u"text"_s, parent, level, counts, callbacks(out));
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.over; }, 30000));
        return out;
    }

    // Reads whole rows as JSON objects. The condition is SQL text whose question marks are filled
    // from args in order, so "parent_id = ? AND type = 1" takes one argument.
    static platform::Rows rows(const char* table, const QString& where, const std::vector<std::string>& args = {})
    {
        platform::SqlArgs bound;
        for (const std::string& a : args)
            bound.push_back(a);
        return DatabaseService::query(QString::fromUtf8(table), {.where = where, .whereArgs = bound});
    }
    // Finds the containers by their name prefix and type 0. Rows with a delete_time are included,
    // so a container that was removed again still counts here; liveContainers() leaves those out.
    static platform::Rows containers() { return rows("folders", u"type = 0 AND folder_name LIKE 'AI分析 %'"_s); }
    static platform::Rows liveContainers()
    {
        return rows("folders", u"type = 0 AND folder_name LIKE 'AI分析 %' AND delete_time IS NULL"_s);
    }
    // Notes share the folders table with containers and are told apart by type 1. Deleted notes
    // would be returned too, so an empty result means none was ever stored under that id or its
    // rows are gone.
    static platform::Rows notesIn(const std::string& containerId)
    {
        return rows("folders", u"parent_id = ? AND type = 1"_s, {containerId});
    }

    // The harness is built from both servers and is declared after them. Members are destroyed in
    // reverse order, so the servers outlive it even without the explicit reset in TearDown.
    test::FakeService m_service;
    test::FakeModelServer m_model;
    std::unique_ptr<test::AiWorkflowScope> m_harness;
};

TEST_F(AiWorkflowTest, ATextRunImportsEveryItemAsANoteWithCardsAndATask)
{
    m_harness->configure();
    // One reply per type, queued in the order the counts list the types below. In another order a
    // type would be handed a reply of the wrong shape.
    m_model.enqueue(FakeModelReply::chat(qaReply));
    m_model.enqueue(FakeModelReply::chat(choiceReply));
    m_model.enqueue(FakeModelReply::chat(fillReply));
    // Taken before the run, so that the rise can be checked as exactly one for the whole import,
    // not one for each of the four notes.
    const int versionBefore = m_harness->scope().read(notesDataVersionProvider).state();

    const RunOutcome out = runText({{u"qa"_s, 2}, {u"choice"_s, 1}, {u"fill_blank"_s, 1}});
    ASSERT_TRUE(out.finished) << out.error.value_or(u""_s).toStdString();
    EXPECT_EQ(out.registered, out.finished);
    // A single run's id is "local_" and 32 lower-case hex digits. A batch id starts with
    // "local_batch_" and would not match.
    EXPECT_TRUE(QRegularExpression(u"^local_[0-9a-f]{32}$"_s).match(*out.finished).hasMatch());

    // The model was asked once per type, in the requested order.
    const auto requests = m_model.requests();
    // An ASSERT, because the loop below indexes three requests and would read past the end if
    // fewer had arrived.
    ASSERT_EQ(requests.size(), 3u);
    const char* expectedRoles[] = {"问答题", "单选题", "填空题"};
    const char* expectedCounts[] = {"共生成 2 道。", "共生成 1 道。", "共生成 1 道。"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, "/v1/chat/completions");
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer sk-fake-key");
        EXPECT_NE(requests[i].messageText("system").find(expectedRoles[i]), std::string::npos);
        EXPECT_NE(requests[i].messageText("system").find(expectedCounts[i]), std::string::npos);
    }

    const platform::Rows found = containers();
    ASSERT_EQ(found.size(), 1u);
    const ordered_json& container = found[0];
    const std::string containerId = container["id"];
    // Only the shape of the name is checked, for example "AI分析 05.17 09:30", since the digits are
    // not known in advance.
    EXPECT_TRUE(QRegularExpression(u"^AI分析 \\d\\d\\.\\d\\d \\d\\d:\\d\\d$"_s)
                    .match(QString::fromStdString(container["folder_name"]))
                    .hasMatch());
    EXPECT_TRUE(container["parent_id"].is_null());
    // The run was started at level 0, so the container is one deeper at 1 and its notes below are
    // at 2.
    EXPECT_EQ(container["level"], 1);
    EXPECT_EQ(container["user_id"], m_harness->userId().toStdString());

    const platform::Rows notes = notesIn(containerId);
    ASSERT_EQ(notes.size(), 4u);
    // A multiset makes the comparison independent of row order, yet still notices a note that was
    // stored twice.
    std::multiset<std::string> names;
    for (const ordered_json& note : notes) {
        names.insert(note["folder_name"]);
        EXPECT_EQ(note["level"], 2);
        // The ancestors column holds JSON as text, so the expected array is dumped to text before
        // comparing.
        EXPECT_EQ(note["ancestors"], ordered_json::array({containerId}).dump());
    }
    EXPECT_EQ(names,
              (std::multiset<std::string>{"什么是光合作用？", "光合作用在哪里进行？", "光合作用的场所是",
                                          "光合作用释放___"}));

    const platform::Rows cards = rows("note_cards", u"folder_id IN (SELECT id FROM folders WHERE parent_id = ?)"_s,
                                      {containerId});
    // A question and answer item makes two cards, the other kinds one each: 2 × 2 + 1 + 1 gives
    // the six types expected below.
    std::multiset<std::string> types;
    for (const ordered_json& card : cards) {
        types.insert(card["card_type"]);
        EXPECT_EQ(card["is_ai_generated"], 1);
    }
    EXPECT_EQ(types, (std::multiset<std::string>{"question", "question", "answer", "answer", "choice", "fill_blank"}));
    const platform::Rows choiceCard = rows("note_cards", u"card_type = 'choice'"_s);
    ASSERT_EQ(choiceCard.size(), 1u);
    // The extra column is JSON text as well and has to be parsed before the correct keys can be
    // read.
    EXPECT_EQ(ordered_json::parse(choiceCard[0]["extra"].get<std::string>())["correct"], ordered_json::array({"A"}));

    // One plan task per note, hence four, although there are six cards.
    EXPECT_EQ(
        rows("user_plan_task", u"folder_id IN (SELECT id FROM folders WHERE parent_id = ?)"_s, {containerId}).size(),
        4u);
    // Sent in the background once the import's chunk has committed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_service.requestCount("POST", "/api/cards/batch") == 4; }, 30000));

    // An ended run stays in the notifier's state under the id the callbacks reported, and its
    // result is read from there.
    const AiTaskState* task = m_harness->scope().read(aiProvider).state().task(*out.finished);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->status, AiStatus::success);
    EXPECT_EQ(task->progress, 100);
    EXPECT_EQ(task->message, u"已生成 4 道题"_s);
    EXPECT_EQ(task->folderId, QString::fromStdString(containerId));
    EXPECT_EQ(task->title, QString::fromStdString(container["folder_name"]));
    EXPECT_EQ(task->source, u"MANUAL"_s);
    ASSERT_EQ(task->qaPairs.size(), 4);
    // Item ids run on across the types of one run: the questions are d1 and d2, the choice d3 and
    // the blank d4. Index 3 is therefore the blank, whose reply says hard.
    EXPECT_EQ(task->qaPairs[3].id, u"d4"_s);
    EXPECT_EQ(task->qaPairs[3].difficulty, u"hard"_s);

    // The data version has already risen when the run is over, so it is compared at once. The sync
    // may come later and is waited for.
    EXPECT_EQ(m_harness->scope().read(notesDataVersionProvider).state(), versionBefore + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_harness->syncCalls() == 1; }, 30000));
}

// An answer longer than a card holds (a model that would not stop) is left
// out: no note, card or task of it is stored, and the result counts it.
TEST_F(AiWorkflowTest, AnItemPastTheCardCapIsNotStoredAndIsCountedInTheResult)
{
    m_harness->configure();
    // The second answer is 2 × 1024 × 1024 = 2097152 bytes, twice the cap of 1048576, while the
    // first is far below it. One reply thus holds an item to keep and an item to leave out.
    const ordered_json qa = ordered_json::array(
        {{{"question", "短问"}, {"answer", "短答"}},
         {{"question", "长问"}, {"answer", std::string(2 * 1024 * 1024, 'a')}}});
    m_model.enqueue(FakeModelReply::chat(qa.dump()));

    const RunOutcome out = runText({{u"qa"_s, 2}});
    ASSERT_TRUE(out.finished) << out.error.value_or(u""_s).toStdString();
    const platform::Rows found = containers();
    ASSERT_EQ(found.size(), 1u);
    const platform::Rows notes = notesIn(found[0]["id"]);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["folder_name"], "短问");
    // The long answer is plain ASCII, so its length in characters equals its length in bytes and
    // the condition would find it if it had been stored.
    EXPECT_TRUE(rows("note_cards", u"length(answer) > 1048576"_s).empty());
    EXPECT_TRUE(rows("folders", u"folder_name = '长问'"_s).empty());
    EXPECT_EQ(rows("note_cards", u"folder_id = ?"_s, {notes[0]["id"]}).size(), 2u);

    const AiTaskState* task = m_harness->scope().read(aiProvider).state().task(*out.finished);
    ASSERT_NE(task, nullptr);
    // The item left out is counted here and named in the message, but it is missing from qaPairs,
    // which lists only what was imported. The run itself still counts as finished.
    EXPECT_EQ(task->tooLong, 1);
    EXPECT_EQ(task->message, u"已生成 1 道题，1 道题内容超过单张卡片 1 MB 的上限，未导入"_s);
    EXPECT_EQ(task->qaPairs.size(), 1);
}

TEST_F(AiWorkflowTest, AFailureAtTheSecondTypeImportsNothingAndRemovesTheEmptyContainer)
{
    // Three types are asked for but only two replies are queued. The first is valid, which shows
    // that questions already received are not stored when a later type fails.
    m_harness->configure();
    m_model.enqueue(FakeModelReply::chat(qaReply));
    m_model.enqueue(FakeModelReply::error(500, R"({"error":{"message":"overloaded"}})"));
    const RunOutcome out = runText({{u"qa"_s, 2}, {u"choice"_s, 1}, {u"fill_blank"_s, 1}});

    EXPECT_FALSE(out.finished);
    EXPECT_TRUE(out.errorIsChat);
    EXPECT_EQ(out.error, u"模型服务返回错误（500）：overloaded"_s);
    // Two requests mean the third type was not asked for after the second had failed.
    EXPECT_EQ(m_model.requests().size(), 2u);
    // Deleted rows count here, so the container is found whether or not its removal has already
    // happened. The wait below then looks at live containers only.
    const platform::Rows found = containers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(notesIn(found[0]["id"]).empty());
    // Removed the way the tree removes a folder, so the service hears of it too.
    EXPECT_TRUE(QTest::qWaitFor([] { return liveContainers().empty(); }, 30000));

    const AiTaskState* task = m_harness->scope().read(aiProvider).state().task(*out.registered);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->status, AiStatus::error);
    // The task's message puts a general prefix before the reason, while errorMessage carries the
    // same bare text that the failure callback received.
    EXPECT_EQ(task->message, u"AI 调用失败：模型服务返回错误（500）：overloaded"_s);
    EXPECT_EQ(task->errorMessage, u"模型服务返回错误（500）：overloaded"_s);
    EXPECT_FALSE(task->errorIsConfig) << "a failing service is tried again, the settings are not to blame";
    EXPECT_EQ(task->progress, 0);
    EXPECT_TRUE(task->qaPairs.isEmpty());
    // With nothing imported there is nothing to send, so a failed run must not start a sync.
    EXPECT_EQ(m_harness->syncCalls(), 0);
}

TEST_F(AiWorkflowTest, WithoutACompleteConfigurationNothingIsWritten)
{
    // configure() is deliberately not called here. The refusal arrives inside submitAnalyze,
    // before it returns, so no event loop is needed.
    RunOutcome out;
    ai().submitAnalyze(u"MANUAL"_s, u"资料"_s, u"text"_s, std::nullopt, 0, std::nullopt, callbacks(out));
    ASSERT_TRUE(out.over); // refused on the spot
    EXPECT_TRUE(out.errorIsConfig);
    EXPECT_EQ(out.error, u"尚未配置 AI 模型，请先在设置中填写模型 API Key"_s);
    EXPECT_FALSE(out.registered);
    // The condition matches every row, so this rules out any folder at all and not just one named
    // like a container.
    EXPECT_TRUE(rows("folders", u"1 = 1"_s).empty());
    EXPECT_TRUE(m_model.requests().empty());
    EXPECT_TRUE(ai().state().tasks.isEmpty());
}

TEST_F(AiWorkflowTest, TheContainerSitsBelowTheShownFolderWithItsPath)
{
    m_harness->configure();
    const std::string user = m_harness->userId().toStdString();
    // Only P gets a row; its parent A has none. The expected path can therefore come only from P's
    // own ancestors column with P added, which gives ["A","P"].
    test::insertFolder({.id = "P", .parentId = "A", .ancestors = R"(["A"])", .userId = user, .level = 2});
    m_model.enqueue(FakeModelReply::chat(qaReply));
    ASSERT_TRUE(runText({{u"qa"_s, 1}}, u"P"_s, 2).finished);

    const platform::Rows below = rows("folders", u"parent_id = 'P'"_s);
    ASSERT_EQ(below.size(), 1u);
    // The shown folder was passed as level 2, so the container is at 3 and the note in it at 4.
    EXPECT_EQ(below[0]["level"], 3);
    EXPECT_EQ(below[0]["ancestors"], R"(["A","P"])");
    const platform::Rows notes = notesIn(below[0]["id"]);
    ASSERT_EQ(notes.size(), 1u); // the second element is over the asked count
    EXPECT_EQ(notes[0]["level"], 4);
    EXPECT_EQ(notes[0]["ancestors"], ordered_json::array({"A", "P", below[0]["id"]}).dump());

    // A parent whose row cannot be read still gives its id as the path.
    m_model.enqueue(FakeModelReply::chat(qaReply));
    ASSERT_TRUE(runText({{u"qa"_s, 1}}, u"gone"_s, 1).finished);
    const platform::Rows orphan = rows("folders", u"parent_id = 'gone'"_s);
    ASSERT_EQ(orphan.size(), 1u);
    EXPECT_EQ(orphan[0]["ancestors"], R"(["gone"])");
    // There is no row to take a level from, so it follows from the level passed in: 1 + 1 = 2.
    EXPECT_EQ(orphan[0]["level"], 2);
}

TEST_F(AiWorkflowTest, ABatchSkipsItsFailedFileAndReportsProgressPerFile)
{
    m_harness->configure();
    // A real, if tiny, PNG, so the file can be read as an image. The text found in it comes from
    // the queued reply, not from its pixels.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(documentsFile(u"board.png"_s), "PNG");
    const QList<AiBatchFile> files = {
        {writeFile(u"one.txt"_s, "第一份资料"), u"one.txt"_s, u"file"_s},
        {writeFile(u"old.doc"_s, "\xD0\xCF\x11\xE0"), u"old.doc"_s, u"file"_s},
        {documentsFile(u"board.png"_s), u"board.png"_s, u"image"_s},
    };
    // The text file takes one reply. The image takes two: first the text read from it, then the
    // questions made from that text. The .doc is refused without a model call and must not have a
    // reply queued, or the image would receive the wrong one.
    m_model.enqueue(FakeModelReply::chat(qaReply));
    m_model.enqueue(FakeModelReply::chat("黑板上的文字"));
    m_model.enqueue(FakeModelReply::chat(qaReply));

    AiNotifier& notifier = ai();
    RunOutcome out;
    QList<int> progress;
    QStringList messages;
    // Records the progress a user would see. Signals before registration are skipped because the
    // id is still unknown, and a signal that repeats the last message is dropped. The emptiness
    // check comes first, since back() on an empty list is not allowed.
    QObject::connect(&notifier, &AiNotifier::stateChanged, &notifier, [&] {
        if (!out.registered)
            return;
        const AiTaskState* t = notifier.state().task(*out.registered);
        if (t && (progress.isEmpty() || messages.back() != t->message)) {
            progress << t->progress;
            messages << t->message;
        }
    });
    notifier.submitAnalyzeWithFileBatch(files, u"MANUAL"_s, std::nullopt, 0, NoteTypeCounts{{u"qa"_s, 2}},
                                        callbacks(out));
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.over; }, 30000));
    ASSERT_TRUE(out.finished);
    EXPECT_TRUE(out.finished->startsWith(u"local_batch_"_s));

    // The share of files already dealt with, rounded down: 0 of 3 is 0, 1 of 3 is 33, 2 of 3 is
    // 66. The failed file moves the progress on like the others.
    EXPECT_EQ(progress, (QList<int>{0, 33, 66, 100}));
    EXPECT_EQ(messages,
              (QStringList{u"正在处理 1/3 (one.txt)..."_s, u"正在处理 2/3 (old.doc)..."_s,
                           u"正在处理 3/3 (board.png)..."_s, u"已生成 4 道题（1 个文件失败）"_s}));
    const AiTaskState* task = notifier.state().task(*out.finished);
    EXPECT_EQ(task->status, AiStatus::success);
    // The batch as a whole counts as "file", even though one of its entries is an image.
    EXPECT_EQ(task->inputType, u"file"_s);
    QStringList ids;
    for (const QaPair& p : task->qaPairs)
        ids << p.id;
    EXPECT_EQ(ids, (QStringList{u"d1"_s, u"d2"_s, u"d1"_s, u"d2"_s})); // each file counts from d1

    EXPECT_EQ(
        task->failedFiles,
        (QList<AiFailedFile>{{u"old.doc"_s, u"不支持旧版 Word 文档「old.doc」（.doc），请另存为 .docx 后重试"_s}}));
    // All files of a batch share one container, which holds two notes from each of the two files
    // that worked.
    const platform::Rows found = liveContainers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(notesIn(found[0]["id"]).size(), 4u);
    EXPECT_EQ(m_model.requests().size(), 3u); // the .doc never reached the model
    // Request 1 is the one that reads the image. Its user message is a list of parts, with the
    // image as the second.
    EXPECT_EQ(m_model.requests()[1].json["messages"][1]["content"][1]["type"], "image_url");
}

TEST_F(AiWorkflowTest, ABatchWhoseFilesAllFailEndsInErrorWithoutThrowing)
{
    m_harness->configure();
    // The ended run of a batch, once it is over.
    const auto runBatch = [this](const QList<AiBatchFile>& files) -> const AiTaskState* {
        // A batch whose files all failed still ends through onFinished, and its errors are in the
        // task. Null is returned only if the batch ended in another way. Each result is checked
        // before the next batch changes the notifier's state.
        RunOutcome out;
        ai().submitAnalyzeWithFileBatch(files, u"MANUAL"_s, std::nullopt, 0, std::nullopt, callbacks(out));
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.over; }, 30000));
        return out.finished ? ai().state().task(*out.finished) : nullptr;
    };
    // One reply is enough: a.txt is given up at its first failed request, and missing.md fails on
    // reading, before the model is asked.
    m_model.enqueue(FakeModelReply::error(401, "{}"));
    const AiTaskState* task = runBatch({{writeFile(u"a.txt"_s, "资料"), u"a.txt"_s, u"file"_s},
                                        {documentsFile(u"missing.md"_s), u"missing.md"_s, u"file"_s}});
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status, AiStatus::error);
    EXPECT_EQ(task->message, u"所有文件处理失败"_s);
    EXPECT_EQ(task->errorMessage, u"AI 生成全部失败，请检查网络或模型配置"_s);
    // The 401 text appears in the file's own reason, but the batch as a whole is not put down to
    // the configuration.
    EXPECT_FALSE(task->errorIsConfig);
    EXPECT_FALSE(task->errorIsInput); // the model failed one of them
    ASSERT_EQ(task->failedFiles.size(), 2);
    EXPECT_EQ(task->failedFiles[0], (AiFailedFile{u"a.txt"_s, u"API Key 无效或无权限，请检查后重试（401）"_s}));
    EXPECT_EQ(task->failedFiles[1].fileName, u"missing.md"_s);
    // Only the start is compared; the detail after the colon is left open.
    EXPECT_TRUE(task->failedFiles[1].reason.startsWith(u"无法读取文件「missing.md」："_s));
    EXPECT_TRUE(QTest::qWaitFor([] { return liveContainers().empty(); }, 30000));

    // Every file failing for its own content says so, with no word of the network or the model.
    const AiTaskState* inputs = runBatch({{writeFile(u"empty.txt"_s, " \n"), u"empty.txt"_s, u"file"_s},
                                          {documentsFile(u"gone.png"_s), u"gone.png"_s, u"image"_s}});
    ASSERT_TRUE(inputs);
    // No reply was queued for this batch, because a file holding only white space and a file that
    // does not exist both fail before any request.
    EXPECT_EQ(inputs->status, AiStatus::error);
    EXPECT_EQ(inputs->errorMessage, u"所选文件都无法用于生成，请更换文件后重新选择"_s);
    EXPECT_TRUE(inputs->errorIsInput);
    ASSERT_EQ(inputs->failedFiles.size(), 2);
    EXPECT_EQ(inputs->failedFiles[0].reason, u"文件「empty.txt」中没有可提取的文字"_s);
    EXPECT_TRUE(inputs->failedFiles[1].reason.startsWith(u"无法读取文件「gone.png」："_s));

    // An empty list starts no run. It is reported through onFailure before the call returns, so
    // there is nothing to wait for.
    RunOutcome none;
    ai().submitAnalyzeWithFileBatch({}, u"MANUAL"_s, std::nullopt, 0, std::nullopt, callbacks(none));
    EXPECT_EQ(none.error, u"请至少选择一个文件"_s);
}

TEST_F(AiWorkflowTest, ACancelledRunStopsItsRequestsAndImportsNothingMore)
{
    m_harness->configure();
    AiNotifier& notifier = ai();

    // A text run waiting for its model: nothing was imported, so no container stays.
    m_model.enqueue(FakeModelReply::hanging());
    RunOutcome text;
    notifier.submitAnalyze(u"MANUAL"_s, u"资料"_s, u"text"_s, std::nullopt, 0, NoteTypeCounts{{u"qa"_s, 2}},
                           callbacks(text));
    // Waiting for the request to arrive makes sure the cancel meets a call in flight, not one that
    // has yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.registered && m_model.requests().size() == 1; }, 30000));
    notifier.cancelTask(*text.registered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.over; }, 30000));
    EXPECT_EQ(text.finished, text.registered); // a cancel is no failure to report
    EXPECT_FALSE(text.error);
    const AiTaskState* task = notifier.state().task(*text.registered);
    // The callback reports a finished run, but the task itself ends in the error status with a
    // text of its own.
    EXPECT_EQ(task->status, AiStatus::error);
    EXPECT_EQ(task->errorMessage, u"已取消生成"_s);
    EXPECT_TRUE(QTest::qWaitFor([] { return liveContainers().empty(); }, 30000));

    // A batch cancelled at its second file keeps the first file's notes and asks nothing for the third.
    m_model.clearRequests();
    m_model.enqueue(FakeModelReply::chat(qaReply));
    m_model.enqueue(FakeModelReply::hanging());
    const QList<AiBatchFile> files = {{writeFile(u"1.txt"_s, "一"), u"1.txt"_s, u"file"_s},
                                      {writeFile(u"2.txt"_s, "二"), u"2.txt"_s, u"file"_s},
                                      {writeFile(u"3.txt"_s, "三"), u"3.txt"_s, u"file"_s}};
    RunOutcome batch;
    notifier.submitAnalyzeWithFileBatch(files, u"MANUAL"_s, std::nullopt, 0, NoteTypeCounts{{u"qa"_s, 2}},
                                        callbacks(batch));
    // The files are handled one after another, so a second request means the first file has had
    // its reply and the second is now waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.requests().size() == 2; }, 30000));
    notifier.cancelTask(*batch.registered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch.over; }, 30000));
    EXPECT_EQ(notifier.state().task(*batch.registered)->errorMessage, u"已取消生成"_s);
    // Lets any background work still under way end first. An import or request made too late would
    // then show up in the counts below.
    platform::workerPool().waitForDone();
    const platform::Rows kept = liveContainers();
    // Unlike the cancelled text run, this one had already imported something, so its container
    // stays with the two notes of 1.txt.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(notesIn(kept[0]["id"]).size(), 2u);
    EXPECT_EQ(m_model.requests().size(), 2u);
}

TEST_F(AiWorkflowTest, ATimedOutModelEndsTheRunWithTheTimeOut)
{
    // The reply hangs until the second limit of one second ends the call, well inside the 30
    // seconds runText waits.
    m_harness->setModelTimeouts({std::chrono::seconds(5), std::chrono::seconds(1)});
    m_harness->configure();
    m_model.enqueue(FakeModelReply::hanging());
    const RunOutcome out = runText({{u"qa"_s, 1}});
    EXPECT_EQ(out.error, u"模型服务连接超时，请检查网络或 baseURL"_s);
    const AiTaskState* task = ai().state().task(*out.registered);
    EXPECT_EQ(task->status, AiStatus::error);
    EXPECT_EQ(task->errorMessage, u"模型服务连接超时，请检查网络或 baseURL"_s);
}

// A read of another screen must not wait for the service: the service is held
// at each card write until such a read has been served.
TEST_F(AiWorkflowTest, TheImportHoldsNoDatabaseWhileTheServiceAnswers)
{
    m_harness->configure();
    m_model.enqueue(FakeModelReply::chat(qaReply));
    // Guards the reader threads and the counters, which the hook and the waiting test both touch.
    std::mutex mutex;
    std::vector<std::thread> readers;
    int held = 0;
    int answered = 0;
    int servedMeanwhile = 0;
    // The hook stays in place for each card write, not just the first. While one is held, it
    // starts a database read on another thread and notes whether that read comes back before the
    // service answers.
    m_service.addFault({.kind = test::FakeFault::Kind::hook,
                        .method = "POST",
                        .pathPattern = "/api/cards/batch",
                        .times = -1,
                        .action = [&] {
                            // Shared with the reader thread, which may still be running when the
                            // hook gives up waiting. A promise local to the hook could be gone by
                            // the time the reader sets it.
                            auto served = std::make_shared<std::promise<void>>();
                            std::future<void> done = served->get_future();
                            {
                                // The lock covers only the start of the reader and is released
                                // before the wait. Held any longer, it would block another hook
                                // and the condition the test polls.
                                std::scoped_lock lock(mutex);
                                ++held;
                                readers.emplace_back([served] {
                                    (void)DatabaseService::query(u"folders"_s, {.where = u"1 = 1"_s});
                                    served->set_value();
                                });
                            }
                            // Generous: a read held up by this request would wait for good.
                            const bool inTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                            // Both counters change under one lock, so once the test sees answered
                            // at 2, servedMeanwhile is final too.
                            std::scoped_lock lock(mutex);
                            ++answered;
                            if (inTime)
                                ++servedMeanwhile;
                        }});
    ASSERT_TRUE(runText({{u"qa"_s, 2}}).finished);
    // The run can be over before its card writes have been answered, so both answers are awaited
    // separately.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::scoped_lock lock(mutex);
            return answered == 2;
        },
        30000));
    // Both hooks have run by now, so no further reader is added. A thread has to be joined before
    // it is destroyed, or the program is terminated.
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(held, 2);
    EXPECT_EQ(servedMeanwhile, held);
}

TEST_F(AiWorkflowTest, ThePendingTypeStandsInForMissingCountsAndTheSettersChangeOnlyTheirField)
{
    m_harness->configure();
    AiNotifier& notifier = ai();
    // Used because the run below is given an empty list of counts. It then asks for 10 items of
    // this type, as the system prompt checked below shows.
    notifier.setPendingNoteType(u"choice"_s);
    m_model.enqueue(FakeModelReply::chat(choiceReply));
    RunOutcome out;
    notifier.submitAnalyze(u"MANUAL"_s, u"资料"_s, u"text"_s, std::nullopt, 0, NoteTypeCounts{}, callbacks(out));
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.over; }, 30000));
    // The reply holds one item although 10 were asked for; fewer than requested is still a
    // finished run.
    ASSERT_TRUE(out.finished);
    EXPECT_NE(
        m_model.requests()[0].messageText("system").find("单选题生成助手。请严格按 JSON 数组格式输出，共生成 10 道。"),
        std::string::npos);
    EXPECT_EQ(containers()[0]["note_type"], "choice"); // the container takes the type of the run

    // Without a focused task this gives 0. Focusing an unknown id changes nothing, and only the id
    // of an existing task turns the result into 1.
    EXPECT_EQ(notifier.batchImport(), 0);
    notifier.setFocusTask(u"unknown"_s);
    EXPECT_EQ(notifier.state().focusTaskId, std::nullopt);
    notifier.setFocusTask(*out.finished);
    EXPECT_EQ(notifier.batchImport(), 1);
    // The type is read after the focus was set, to show that setting it left the task's other
    // fields alone.
    EXPECT_EQ(notifier.state().task(*out.finished)->noteType, u"choice"_s);
    notifier.markTaskViewed(*out.finished);
    EXPECT_TRUE(notifier.state().focusTask()->viewed);
    EXPECT_TRUE(notifier.isViewed(*out.finished));
    EXPECT_EQ(notifier.retryTask(*out.finished), *out.finished);
}

// Needs neither database nor servers, as the notifier takes everything through the access
// functions. The configuration is complete, so the missing user is the only reason left to refuse
// the run.
TEST(AiNotifier, WithoutACurrentUserARunFailsBeforeAnythingIsWritten)
{
    bool notesRead = false;
    AiNotifierAccess access;
    access.config = [] { return AiModelConfig{u"custom"_s, u"http://127.0.0.1:1/v1"_s, u"m"_s, u"k"_s}; };
    access.currentUserId = [] { return QString(); };
    // Records whether the repository is asked for at all. A flag raised here would mean the run
    // had gone on to storage without a user.
    access.notes = [&notesRead] {
        notesRead = true;
        return std::shared_ptr<NoteRepository>();
    };
    AiNotifier notifier(access);
    std::optional<QString> error;
    notifier.submitAnalyze(u"MANUAL"_s, u"资料"_s, u"text"_s, std::nullopt, 0, std::nullopt,
                           {.onFailure = [&error](const AppException& e) { error = e.message(); }});
    // Checked without waiting, because the refusal is delivered before submitAnalyze returns.
    EXPECT_EQ(error, u"当前没有登录的用户，无法保存生成的笔记"_s);
    EXPECT_FALSE(notesRead);
    EXPECT_TRUE(notifier.state().tasks.isEmpty());
    // The notifier is a local object, so the pool is emptied before it is destroyed at the end of
    // the test.
    platform::workerPool().waitForDone();
}

} // namespace
} // namespace bw
