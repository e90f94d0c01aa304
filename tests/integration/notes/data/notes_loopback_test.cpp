/*
 * Checks what folder and card writes leave in the local journal, the sync_items table, and what
 * they send to a loopback service. A write stores its rows and journal entries first and then
 * calls the service; an accepted call clears its entries, while a failed or refused one leaves
 * them for a later synchronisation. The tests bend that path with faults, hooks and a gate, then
 * compare the journal with the requests the fake recorded. Some calls run on the worker pool, so
 * the journal is normally counted after the pool has drained.
 */
#include <memory>
#include <string>
#include <utility>

#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/network/network_providers.h"
#include "app/core/network/response_interceptor.h"
#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "platform/http/http_client.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/signed_in_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/gate.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_rows.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// Real servers and service calls against the loopback fake, signed in as one session.
class NotesLoopbackTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        test::LocalDatabaseTest::SetUp();
        const QString base = QString::fromStdString(m_fake.baseUrl());
        auto client = test::signedInClient(m_fake, "13800000000");
        m_folders = std::make_unique<FolderServer>(std::make_shared<FolderApiService>(client, base),
                                                   [] { return true; });
        m_cards = std::make_unique<NoteCardServer>(
            std::make_shared<NoteCardApiService>(client, base),
            [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, [] { return true; });
    }
    void TearDown() override
    {
        // A call still running on the pool could touch the journal, so it has to finish before the
        // base takes the database down.
        platform::workerPool().waitForDone();
        test::LocalDatabaseTest::TearDown();
    }

    // Waits for the calls in flight and then counts every journal row, whatever its entity. Don't
    // use it while a call is held at the service: the wait would not end until that call is let
    // go.
    [[nodiscard]] static std::size_t pending()
    {
        platform::workerPool().waitForDone();
        return DatabaseService::query(u"sync_items"_s).size();
    }
    // Looks through all requests since the test began, so it suits a method and path used once in
    // the test. With no match it returns a null value, with several the last body, and in both
    // cases the test is marked failed.
    [[nodiscard]] ordered_json onlyBody(const std::string& method, const std::string& path)
    {
        ordered_json body;
        int found = 0;
        for (const test::FakeRecordedRequest& r : m_fake.requests()) {
            if (r.method == method && r.path == path) {
                body = ordered_json::parse(r.body);
                ++found;
            }
        }
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(found, 1) << method << " " << path;
        return body;
    }

    test::FakeService m_fake;
    std::unique_ptr<FolderServer> m_folders;
    std::unique_ptr<NoteCardServer> m_cards;
};

// Without a parent the folder lies at the top level; the version and the rest keep the defaults of
// Folder.
Folder folderNamed(const QString& id, const QString& name, std::optional<QString> parent = std::nullopt)
{
    Folder f;
    f.id = id;
    f.folderName = name;
    f.parentId = std::move(parent);
    return f;
}

TEST_F(NotesLoopbackTest, EveryFolderWriteReachesTheServiceAndClearsItsJournalRows)
{
    m_folders->saveFolder(u"u1"_s, folderNamed(u"T"_s, u"目标"_s));
    m_folders->saveFolder(u"u1"_s, folderNamed(u"M"_s, u"数学"_s));
    // Counting the journal first also drains the pool, so the request count on the next line is
    // final.
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(m_fake.requestCount("POST", "/api/folders"), 2);

    // M is already stored, so this save goes out as a PUT with the changed fields and not as a
    // second POST.
    Folder renamed = folderNamed(u"M"_s, u"代数"_s);
    renamed.version = 2;
    m_folders->saveFolder(u"u1"_s, renamed);
    EXPECT_EQ(pending(), 0u);
    std::vector<std::string> keys;
    // ordered_json keeps the keys in the order they were sent, so the comparison below checks
    // their order as well as their names.
    const ordered_json partial = onlyBody("PUT", "/api/folders");
    for (const auto& [key, value] : partial.items())
        keys.push_back(key);
    // Only what the local row took: the name, and the two that always go.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "updateTime", "folderName", "version"}));

    m_folders->batchMoveFolders(u"u1"_s, {u"M"_s}, u"T"_s); // the reply data is an integer
    EXPECT_EQ(pending(), 0u);
    const ordered_json path = onlyBody("PUT", "/api/folders/batch-path");
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0]["parentId"], "T");
    // The path travels as a string that holds JSON, not as an array.
    EXPECT_EQ(path[0]["ancestors"], R"(["T"])");

    m_folders->batchDeleteFolders(u"u1"_s, {u"T"_s});
    EXPECT_EQ(pending(), 0u);
    // Only T was named, but M was moved under it above, so the one call must carry both, the
    // parent first.
    EXPECT_EQ(onlyBody("DELETE", "/api/folders/batch"), ordered_json::array({"T", "M"}));
}

TEST_F(NotesLoopbackTest, AFailedCallLeavesTheJournalRowsForTheSync)
{
    m_fake.addFault(
        {.kind = test::FakeFault::Kind::fail, .method = "POST", .pathPattern = "/api/folders", .times = -1});
    m_fake.addFault(
        {.kind = test::FakeFault::Kind::fail, .method = "POST", .pathPattern = "/api/cards/batch", .times = -1});
    m_folders->saveFolder(u"u1"_s, folderNamed(u"n"_s, u"笔记"_s));
    // The failed call doesn't throw here; an exception would end the test. A refused
    // updateNoteCards that waits for its answer does throw, as a later test shows.
    m_cards->saveNewCards(u"u1"_s, u"n"_s, {ordered_json{{"answer", "x"}}}, 1, false);
    // One row for the folder and one for its single card.
    EXPECT_EQ(pending(), 2u);
}

// A move sends paths alone: a rename whose call failed before it still has
// to reach the service, so its journal row stays.
TEST_F(NotesLoopbackTest, APartialCallLeavesAnEarlierUnsentChangeOfTheRowPending)
{
    m_folders->saveFolder(u"u1"_s, folderNamed(u"T"_s, u"目标"_s));
    m_folders->saveFolder(u"u1"_s, folderNamed(u"M"_s, u"数学"_s));
    ASSERT_EQ(pending(), 0u);
    // Only the rename's path fails; the move goes to /api/folders/batch-path and gets through.
    m_fake.addFault({.kind = test::FakeFault::Kind::fail, .method = "PUT", .pathPattern = "/api/folders"});
    m_folders->saveFolder(u"u1"_s, folderNamed(u"M"_s, u"代数"_s));
    // The drain inside pending() makes sure that the rename has failed before the move starts.
    ASSERT_EQ(pending(), 1u);
    m_folders->batchMoveFolders(u"u1"_s, {u"M"_s}, u"T"_s);
    // A count of 0 would mean that the move's success had cleared the rename, which the service
    // never got.
    EXPECT_EQ(pending(), 1u);
    EXPECT_EQ(m_fake.requestCount("PUT", "/api/folders/batch-path"), 1);
}

TEST_F(NotesLoopbackTest, ANoteDeletedBeforeItsCreationLandsNeverStaysLiveOnTheService)
{
    // With no service and a check that answers false, this server only writes rows and journal
    // entries. It works on the same database as the others, so it can delete a note in the middle
    // of their save.
    FolderServer offline(nullptr, [] { return false; });
    QString id = u"n"_s;
    // Holds id by reference, so setting id to "m" further down turns the same function on the
    // second note.
    const auto deleteLocally = [&] { offline.batchDeleteFolders(u"u1"_s, {id}); };

    // Deleted before the creation call starts: the creation is not sent at all.
    bool first = true;
    FolderServer gated(std::make_shared<FolderApiService>(test::signedInClient(m_fake, "13800000000"),
                                                          QString::fromStdString(m_fake.baseUrl())),
                       [&] {
                           // The check is asked after the row is stored and before the call goes
                           // out, which is the gap this case needs. The exchange makes the
                           // deletion happen on the first question only.
                           if (std::exchange(first, false))
                               deleteLocally();
                           return true;
                       });
    gated.saveFolder(u"u1"_s, folderNamed(u"n"_s, u"笔记"_s));
    // The creation and the deletion cancel out: the service never heard of the note, so there is
    // nothing left to tell it.
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(m_fake.requestCount("POST", "/api/folders"), 0);

    // Deleted while the creation is at the service: the deletion is kept for the sync.
    m_fake.addFault({.kind = test::FakeFault::Kind::hook,
                     .method = "POST",
                     .pathPattern = "/api/folders",
                     .action = deleteLocally});
    // Must be set before the save, because the hook reads it while the creation is being answered.
    id = u"m"_s;
    m_folders->saveFolder(u"u1"_s, folderNamed(id, u"笔记"_s));
    // The creation's success clears its own entry but must spare the deletion written meanwhile.
    // If it cleared both, the note would stay live at the service.
    ASSERT_EQ(pending(), 1u);
    const auto rows = DatabaseService::query(u"sync_items"_s);
    EXPECT_EQ(rows[0]["entity_id"], "m");
    EXPECT_EQ(rows[0]["operation"], "DELETE"); // the service holds the note now
}

TEST_F(NotesLoopbackTest, CardWritesWaitForTheService)
{
    m_cards->saveNewCards(u"u1"_s, u"n"_s, {ordered_json{{"answer", "一"}, {"extra", ordered_json::object()}}}, 1,
                          true);
    // No drain here: the call has returned only after the service answered.
    const ordered_json body = onlyBody("POST", "/api/cards/batch");
    ASSERT_EQ(body.size(), 1u);
    // The user's id is not sent although the call was made for u1, and the empty object in "extra"
    // goes out as null.
    EXPECT_TRUE(body[0]["userId"].is_null());
    EXPECT_TRUE(body[0]["extra"].is_null());
    EXPECT_EQ(body[0]["isAiGenerated"], true);
    // Queried directly, since pending() would drain the pool first and so hide an entry that was
    // cleared too late.
    EXPECT_TRUE(DatabaseService::query(u"sync_items"_s).empty());
}

// The other device deleted the note at the service and this one has not
// synchronised since: the edit is stored and journalled, and the save fails
// with the service's own reason.
TEST_F(NotesLoopbackTest, AnEditTheServiceRefusesFailsWithItsReasonAndStaysForTheSync)
{
    m_folders->saveFolder(u"u1"_s, folderNamed(u"n"_s, u"笔记"_s));
    m_cards->saveNewCards(u"u1"_s, u"n"_s, {ordered_json{{"answer", "一"}}}, 1, false);
    ASSERT_EQ(pending(), 0u);
    // Goes straight to the service, past FolderServer, so the local rows and the journal know
    // nothing of the deletion.
    FolderApiService(test::signedInClient(m_fake, "13800000000"), QString::fromStdString(m_fake.baseUrl()))
        .batchDeleteFolders({u"n"_s});

    // The card's id was made up during the save, so it has to be read back before the card can be
    // edited.
    const QList<NoteCard> stored = m_cards->getCardsByFolderId(u"u1"_s, u"n"_s);
    ASSERT_EQ(stored.size(), 1);
    // Stays empty if nothing is thrown, and the comparison below then fails.
    std::optional<QString> refusal;
    try {
        m_cards->updateNoteCards(u"u1"_s, u"n"_s,
                                 {ordered_json{{"id", platform::toUtf8(*stored[0].id)}, {"answer", "二"}}}, stored, 2);
    } catch (const AppException& e) {
        refusal = e.message();
    }
    EXPECT_EQ(refusal, u"数据已被其他设备修改"_s);
    // The edit is not rolled back by the exception: the local row keeps the new answer.
    EXPECT_EQ(m_cards->getCardsByFolderId(u"u1"_s, u"n"_s).value(0).answer, u"二"_s);
    EXPECT_EQ(pending(), 1u) << "the synchronisation decides";
}

// A way out of the editor: the rows and their journal are stored before the
// call, which neither holds the write nor fails it, held or refused.
TEST_F(NotesLoopbackTest, ABackgroundEditReturnsBeforeTheServiceAnswersAndARefusalLeavesItForTheSync)
{
    m_folders->saveFolder(u"u1"_s, folderNamed(u"n"_s, u"笔记"_s));
    m_cards->saveNewCards(u"u1"_s, u"n"_s, {ordered_json{{"answer", "一"}}}, 1, false);
    ASSERT_EQ(pending(), 0u);
    const QList<NoteCard> stored = m_cards->getCardsByFolderId(u"u1"_s, u"n"_s);
    ASSERT_EQ(stored.size(), 1);
    const ordered_json edit{{"id", platform::toUtf8(*stored[0].id)}, {"answer", "二"}};

    // Holds the card call inside the service until open() is called, so the checks before that run
    // while the answer is still due.
    test::Gate service;
    m_fake.addFault({.kind = test::FakeFault::Kind::hook,
                     .method = "POST",
                     .pathPattern = "/api/cards/batch",
                     .action = [&service] { service.pass(); }});
    // Without the last argument updateNoteCards waits for the service, and here it would hang at
    // the closed gate.
    EXPECT_NO_THROW(m_cards->updateNoteCards(u"u1"_s, u"n"_s, {edit}, stored, 2, CardSend::background));
    EXPECT_EQ(m_cards->getCardsByFolderId(u"u1"_s, u"n"_s).value(0).answer, u"二"_s);
    // A direct query again: pending() would wait for a call that can't finish before the gate
    // opens.
    EXPECT_EQ(DatabaseService::query(u"sync_items"_s).size(), 1u) << "journalled before the call";
    service.open();
    EXPECT_EQ(pending(), 0u) << "the call went out after all";

    FolderApiService(test::signedInClient(m_fake, "13800000000"), QString::fromStdString(m_fake.baseUrl()))
        .batchDeleteFolders({u"n"_s});
    const ordered_json refused{{"id", platform::toUtf8(*stored[0].id)}, {"answer", "三"}};
    // The stored cards are read again because the first edit has changed the answer. The service
    // now refuses the call, but in this mode the refusal doesn't reach the caller as an exception.
    EXPECT_NO_THROW(m_cards->updateNoteCards(u"u1"_s, u"n"_s, {refused}, m_cards->getCardsByFolderId(u"u1"_s, u"n"_s),
                                             3, CardSend::background));
    EXPECT_EQ(m_cards->getCardsByFolderId(u"u1"_s, u"n"_s).value(0).answer, u"三"_s);
    // The drain lets the refusal arrive first, so the 1 shows that the entry outlived it and not
    // merely that the call was still under way.
    EXPECT_EQ(pending(), 1u) << "the synchronisation decides";
}

} // namespace
} // namespace bw
