// Local-first writes made while the service cannot be reached: each is
// stored and journalled, and its service half fails without a word to the
// user, since it goes out with the next synchronisation.
#include <functional>
#include <memory>

#include <QSignalSpy>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/review/data/plan_api_service.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_api_service.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/service_client_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Fixture that puts the folder server, the card server and the review repository on one signed-in
// client whose `/api/` calls are all dropped. Tests then read the local tables, the journal and
// the fake's list of requests.
class OfflineWritesTest : public test::ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        // Sign-in comes before the drop fault is added at the end of SetUp, so the fault cannot
        // touch it.
        m_userId = QString::fromStdString(signIn().userId);
        auto online = [] { return true; }; // the machine says online; the service does not answer
        m_folders = std::make_unique<FolderServer>(std::make_shared<FolderApiService>(m_client, base()), online);
        m_cards = std::make_unique<NoteCardServer>(
            std::make_shared<NoteCardApiService>(m_client, base()),
            [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, online);
        m_review = std::make_unique<ReviewRepositoryImpl>(std::make_shared<TaskApiService>(m_client, base()),
                                                          std::make_shared<PlanApiService>(m_client, base()),
                                                          ReviewRepositoryOptions{.canSync = online, .pool = &m_pool});
        // Every call reaches nothing: the connection is cut before any reply.
        m_fake.addFault({.kind = test::FakeFault::Kind::drop, .pathPattern = "/api/.*", .times = -1});
    }
    // Background work is drained first, since it may still use the client and database when the
    // base fixture takes them down.
    void TearDown() override
    {
        settle();
        ServiceClientTest::TearDown();
    }
    // Blocks until both pools are idle: the review repository's own and the shared one. It runs no
    // event loop, so results queued to this thread still need processEvents() afterwards.
    void settle()
    {
        m_pool.waitForDone();
        platform::workerPool().waitForDone();
    }
    // COUNT(*) yields one row even when nothing matches, so front() has a value and an
    // unjournalled entity gives 0.
    [[nodiscard]] qint64 journalled(const char* entity, const QString& id) const
    {
        return DatabaseService::rawQuery(
                   u"SELECT COUNT(*) AS n FROM sync_items WHERE user_id = ? AND entity_type = ? AND entity_id = ?"_s,
                   {m_userId.toStdString(), entity, id.toStdString()})
            .front()["n"]
            .get<qint64>();
    }
    // The table name is joined into the SQL because a placeholder cannot stand for an identifier,
    // so pass fixed names only. Soft-deleted rows are returned too, which the delete step relies
    // on.
    [[nodiscard]] std::optional<Json> row(const QString& table, const QString& id) const
    {
        const auto rows = DatabaseService::rawQuery(u"SELECT * FROM "_s + table + u" WHERE id = ?"_s,
                                                    {id.toStdString()});
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }

    // Declared before m_review, which holds a pointer to it, so it is destroyed after the
    // repository.
    QThreadPool m_pool;
    QString m_userId;
    std::unique_ptr<FolderServer> m_folders;
    std::unique_ptr<NoteCardServer> m_cards;
    std::unique_ptr<ReviewRepositoryImpl> m_review;
};

Folder folderNamed(const QString& id, const QString& name, ContentType type = ContentType::folder)
{
    Folder f;
    f.id = id;
    f.folderName = name;
    f.type = type;
    return f;
}

// The steps form one story on shared rows: F is created and renamed, N is moved under it, planned,
// graded and cancelled, then F is deleted. Reordering them breaks later checks.
TEST_F(OfflineWritesTest, EveryKindOfLocalWriteIsStoredAndTellsNoNetworkFailure)
{
    QSignalSpy events(&NetworkEventBus::stream(), &NetworkEventStream::failure);
    // write acts and check reads back; they are separate so that the loop can let background work
    // finish between them.
    struct Step
    {
        const char* what;
        std::function<void()> write;
        std::function<void()> check;
    };
    const Step steps[] = {
        {"create a folder", [&] { m_folders->saveFolder(m_userId, folderNamed(u"F"_s, u"数学"_s)); },
         [&] {
             EXPECT_TRUE(row(u"folders"_s, u"F"_s));
             EXPECT_GE(journalled("FOLDER", u"F"_s), 1);
         }},
        {"create a note", [&] { m_folders->saveFolder(m_userId, folderNamed(u"N"_s, u"笔记"_s, ContentType::note)); },
         [&] { EXPECT_GE(journalled("FOLDER", u"N"_s), 1); }},
        {"rename",
         [&] {
             // Saved under the same id, so the check finds the new name in row F.
             Folder renamed = folderNamed(u"F"_s, u"代数"_s);
             renamed.version = 2;
             m_folders->saveFolder(m_userId, renamed);
         },
         [&] { EXPECT_EQ((*row(u"folders"_s, u"F"_s))["folder_name"], "代数"); }},
        {"save cards",
         [&] {
             // The card is given no id here, so the check finds it by its folder.
             m_cards->saveNewCards(m_userId, u"N"_s, {Json{{"answer", "答"}}}, 1, false);
         },
         [&] {
             EXPECT_EQ(DatabaseService::rawQuery(u"SELECT id FROM note_cards WHERE folder_id = 'N'"_s).size(), 1u);
         }},
        {"move", [&] { m_folders->batchMoveFolders(m_userId, {u"N"_s}, u"F"_s); },
         [&] { EXPECT_EQ((*row(u"folders"_s, u"N"_s))["parent_id"], "F"); }},
        {"put on a plan", [&] { m_review->saveOrUpdateByFolderId(m_userId, 0, u"N"_s, 1000, u"p"_s); },
         [&] { EXPECT_TRUE(m_review->getTaskByFolderId(m_userId, u"N"_s)); }},
        {"grade",
         [&] {
             // Both dereferences need the task made by the plan step. The first grade must give a
             // count of 1, in the returned task and in the stored one.
             const QString task = *m_review->getTaskByFolderId(m_userId, u"N"_s)->id;
             EXPECT_EQ(m_review->completeTask(m_userId, task, 3).reviewCount, 1);
         },
         [&] { EXPECT_EQ(m_review->getTaskByFolderId(m_userId, u"N"_s)->reviewCount, 1); }},
        {"change a plan",
         [&] {
             // Makes sure there is a plan for front() to return, even on a fresh account.
             m_review->ensureSystemPlans(m_userId);
             ReviewPlan plan = m_review->getAllPlans(m_userId).front();
             plan.planName = u"我的计划"_s;
             m_review->savePlan(m_userId, plan);
             m_review->setDefaultPlan(m_userId, *plan.id);
         },
         [&] { EXPECT_FALSE(m_review->getAllPlans(m_userId).isEmpty()); }},
        {"cancel a review", [&] { m_review->deleteTasksByFolderIds(m_userId, {u"N"_s}); },
         [&] { EXPECT_FALSE(m_review->getTaskByFolderId(m_userId, u"N"_s)); }},
        {"delete", [&] { m_folders->batchDeleteFolders(m_userId, {u"F"_s}); },
         [&] {
             // Deletion keeps the row and fills delete_time, so row() still finds F.
             EXPECT_FALSE((*row(u"folders"_s, u"F"_s))["delete_time"].is_null());
             EXPECT_GE(journalled("FOLDER", u"F"_s), 1);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        NetworkEventBus::resetForTesting(); // none held back as a repeat of the step before
        // Taken before the write, so the later comparison counts this step's requests alone. It
        // asks for more, not for an exact number, as one step may make several calls.
        const std::size_t before = m_fake.requests().size();
        step.write();
        settle();
        // Delivers whatever the workers queued to this thread; without it a late failure signal
        // could be missed by the spy.
        QCoreApplication::processEvents();
        step.check();
        EXPECT_GT(m_fake.requests().size(), before) << "the service half was tried";
        EXPECT_EQ(events.count(), 0) << "no failure toast for what the next sync sends";
        // Keeps one step's failure from being counted against the steps after it.
        events.clear();
    }
}

} // namespace
} // namespace bw
