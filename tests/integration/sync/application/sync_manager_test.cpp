/*
 * Runs the synchronisation manager of one test device against the loopback fake service and checks
 * what each cycle leaves behind: the journal rows still pending, the stored token and time, the
 * local rows and the service's copy. Local writes go through the device's repositories and are
 * journalled; sync uploads them and applies what comes back, while syncAll also does a full
 * exchange. Some cases let the fake's own store answer, others replace the incremental route with
 * a canned reply or add faults. The online fixture differs in that writes are also sent directly,
 * so a direct call and an upload can overlap.
 */
#include "app/features/sync/application/sync_manager.h"

#include <functional>

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/utils/logging/app_logger.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/core/network/network_exception.h"
#include "app/core/journal/sync_position.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/sync/check/sync_strategy_service.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sync/sync_device.h"

namespace {

using namespace Qt::StringLiterals;
using bw::platform::Json;
using bw::test::FakeAuth;
using bw::test::FakeFault;
using bw::test::FakeReply;
using bw::test::FakeRequest;
using bw::test::FakeServiceState;

// One device of the account against the loopback fake; canned replies where
// a case needs an answer the service would not give on its own.
class SyncManagerTest : public ::testing::Test
{
protected:
    // The set-up is done in the constructor so that a derived fixture can choose direct writes
    // before the device is created.
    explicit SyncManagerTest(bw::test::DirectWrites writes = bw::test::DirectWrites::off)
    {
        // Looking the phone number up in the fake's state yields the account's id, which the
        // device is then created with.
        fake.withState([&](FakeServiceState& s) { userId = s.userForPhone("13800000001").id; });
        device = std::make_unique<bw::test::SyncDevice>(fake, "A", userId, 0, writes);
        device->activate();
        user = device->userId();
    }

    // Saving an existing id again overwrites that folder, which the tests use to make a second
    // version of it.
    void saveFolder(const QString& id, const QString& name)
    {
        bw::Folder f;
        f.id = id;
        f.userId = user;
        f.folderName = name;
        device->folders().saveFolder(user, f);
    }

    QStringList pendingIds()
    {
        // Sorted by entity id, so expectations do not depend on the order of the writes. Rows of
        // all users are included.
        QStringList ids;
        for (const Json& row : bw::DatabaseService::rawQuery(u"SELECT entity_id FROM sync_items ORDER BY entity_id"_s))
            ids.append(QString::fromStdString(row.at("entity_id").get<std::string>()));
        return ids;
    }

    // Replaces the service's own answer to an incremental exchange with a fixed one, whatever was
    // uploaded. A later call takes the place of the earlier answer.
    void answerIncremental(Json payload)
    {
        fake.addRoute("POST", "/api/sync/incremental", FakeAuth::bearer,
                      [payload](FakeServiceState&, const FakeRequest&) { return bw::test::envelopeOk(payload); });
    }

    std::vector<Json> bodiesOf(const std::string& path)
    {
        // Only exact matches of the path count, oldest first. A request without a body becomes a
        // null value, so positions still match the requests.
        std::vector<Json> out;
        for (const auto& r : fake.requests())
            if (r.path == path)
                out.push_back(r.body.empty() ? Json() : Json::parse(r.body));
        return out;
    }

    std::optional<QString> storedText(const QString& key) { return bw::StorageService().getText(key); }

    // Members are destroyed in reverse order, so the device goes before the fake it talks to.
    bw::test::FakeService fake;
    std::string userId;
    QString user;
    std::unique_ptr<bw::test::SyncDevice> device;
};

// The same device online: every write also goes to the service directly.
class SyncManagerOnlineTest : public SyncManagerTest
{
protected:
    SyncManagerOnlineTest()
        : SyncManagerTest(bw::test::DirectWrites::on)
    {
    }

    // Gives the id of the note's first card, or an empty string when the note has none.
    QString cardOf(const QString& noteId)
    {
        const QList<bw::NoteCard> cards = device->cards().getCardsByFolderId(user, noteId);
        return cards.isEmpty() ? QString() : cards.front().id.value_or(QString());
    }

    // Changes the answer of the note's first card. The note must already hold a stored card,
    // because front is taken without a check.
    void editCard(const QString& noteId, const std::string& answer)
    {
        const QList<bw::NoteCard> stored = device->cards().getCardsByFolderId(user, noteId);
        device->cards().updateNoteCards(
            user, noteId, {Json{{"id", stored.front().id->toStdString()}, {"cardType", "qa"}, {"answer", answer}}},
            stored, QDateTime::currentMSecsSinceEpoch());
    }

    // The pointer leads into the fake's state, so it may only be used inside the withState
    // callback that supplied s. It is null when the service does not hold the card.
    const bw::test::FakeSyncEntity* atService(FakeServiceState& s, const QString& cardId)
    {
        return s.part<bw::test::FakeSyncStore>().account(userId).find("CARD", cardId.toStdString());
    }
};

TEST_F(SyncManagerTest, AnEmptyJournalStillExchangesAndStoresTheLocalTime)
{
    answerIncremental({{"code", 200}, {"success", true}, {"syncToken", "tok-x"}, {"syncTime", 5}});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const bw::SyncResponse r = device->manager().sync();
    EXPECT_TRUE(r.success);
    const std::vector<Json> bodies = bodiesOf("/api/sync/incremental");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["items"], Json::array());
    EXPECT_EQ(storedText(u"last_sync_token"_s), u"tok-x"_s);
    // A missing value becomes an empty string and then 0, which fails the comparison below instead
    // of stopping the test.
    const qint64 stored = storedText(u"last_sync_time"_s).value_or(QString()).toLongLong();
    EXPECT_GE(stored, before); // the device's clock, not the service's syncTime 5
}

TEST_F(SyncManagerTest, OnlyAcceptedResultsAreMarked)
{
    saveFolder(u"f1"_s, u"一"_s);
    saveFolder(u"f2"_s, u"二"_s);
    saveFolder(u"f3"_s, u"三"_s);
    // Results are matched by id: f1 and f3 were accepted, f2 was refused and stays pending, and
    // "other", which this device never sent, has no effect.
    answerIncremental({{"code", 200},
                       {"success", true},
                       {"syncToken", "tok-y"},
                       {"results",
                        Json::array({{{"entityId", "f1"}, {"success", true}},
                                     {{"entityId", "f2"}, {"success", false}, {"errorMessage", "拒绝"}},
                                     {{"entityId", "f3"}, {"success", true}},
                                     {{"entityId", "other"}, {"success", true}}})}});
    EXPECT_TRUE(device->manager().sync().success);
    EXPECT_EQ(pendingIds(), QStringList{u"f2"_s});
    EXPECT_TRUE(storedText(u"last_sync_time"_s).has_value());
}

TEST_F(SyncManagerTest, AnUnsuccessfulReplyStoresAndMarksNothing)
{
    struct Case
    {
        const char* name;
        bool needFullSync;
    };
    for (const Case c : {Case{"full sync requested", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        // In the second round the row of the first is still pending, and saving the folder again
        // leaves a single entry for f1.
        saveFolder(u"f1"_s, u"一"_s);
        answerIncremental({{"code", 200},
                           {"success", false},
                           {"needFullSync", c.needFullSync},
                           {"message", "令牌失效"},
                           {"syncToken", "tok-z"}});
        const bw::SyncResponse r = device->manager().sync();
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.needFullSync, c.needFullSync);
        EXPECT_EQ(r.message, u"令牌失效"_s);
        EXPECT_EQ(pendingIds(), QStringList{u"f1"_s});
        // The reply does contain a token, but a token from an unsuccessful exchange must not be
        // kept: it would move the position past changes that were never exchanged.
        EXPECT_FALSE(storedText(u"last_sync_token"_s).has_value());
        EXPECT_FALSE(storedText(u"last_sync_time"_s).has_value());
    }
}

TEST_F(SyncManagerTest, OnlyARefusedUploadLetsALaterDeletionCancelTheCreation)
{
    struct Case
    {
        const char* name;
        FakeFault fault;
        QStringList pendingAfterDelete;
    };
    // A creation the service never took can be dropped together with its deletion, so nothing is
    // pending. After lost replies the service may hold the folder, so the deletion has to be sent.
    const Case cases[] = {
        {"refused",
         {.kind = FakeFault::Kind::status, .method = "POST", .pathPattern = "/api/sync/incremental", .status = 403},
         {}},
        // The service took the creation; only its replies were lost.
        {"replies lost",
         {.kind = FakeFault::Kind::drop, .method = "POST", .pathPattern = "/api/sync/incremental", .times = 3},
         {u"f1"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearFaults();
        // Clearing the journal and the table makes the next save a creation again, untouched by
        // the case before.
        bw::DatabaseService::deleteRows(u"sync_items"_s);
        bw::DatabaseService::deleteRows(u"folders"_s);
        saveFolder(u"f1"_s, u"一"_s);
        fake.addFault(c.fault);
        EXPECT_THROW(device->manager().sync(), bw::NetworkException);
        // Deletes the folder whose creation has just failed to upload; what remains in the journal
        // depends on how it failed.
        device->folders().batchDeleteFolders(user, {u"f1"_s});
        EXPECT_EQ(pendingIds(), c.pendingAfterDelete);
    }
}

TEST_F(SyncManagerTest, ADownloadItemThatFailsIsKeptAndAppliedAgainUntilItIsGivenUp)
{
    // Starts the logger afresh, since the test counts records in its file.
    bw::AppLogger::resetForTesting();
    bw::AppLogger::init();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // f9 is held locally by another user, until that row goes.
    bw::DatabaseService::insert(
        u"folders"_s,
        Json{{"id", "f9"}, {"user_id", "guest_x"}, {"folder_name", "guest"}, {"create_time", 1}, {"update_time", 1}});
    // The data of an item travels as a string of JSON inside the JSON, hence the dump.
    auto item = [&](const char* type, const char* id, Json data) {
        return Json{{"entityType", type}, {"entityId", id},        {"version", 1},
                    {"updateTime", now},  {"operation", "UPDATE"}, {"data", data.dump()}};
    };
    // Two cards that differ in one point: c1 has a null answer, which is stored as empty text,
    // while c2 has no answer key at all and cannot be applied.
    const Json cardBase{{"userId", userId}, {"folderId", "f9"}, {"createTime", now}, {"updateTime", now}};
    Json nullAnswer = cardBase;
    nullAnswer["id"] = "c1";
    nullAnswer["answer"] = nullptr;
    Json noAnswer = cardBase;
    noAnswer["id"] = "c2";
    answerIncremental(
        {{"code", 200},
         {"success", true},
         {"syncToken", "tok-1"},
         {"items",
          Json::array(
              {item("FOLDER", "f9", {{"id", "f9"}, {"folderName", "远程"}, {"createTime", now}, {"updateTime", now}}),
               item("CARD", "c1", nullAnswer), item("CARD", "c2", noAnswer)})}});
    // Gives the row with this id, or null when there is none.
    auto rowOf = [](const QString& table, const char* id) {
        const auto rows = bw::DatabaseService::rawQuery(u"SELECT * FROM %1 WHERE id = ?"_s.arg(table), {id});
        return rows.empty() ? Json() : rows.front();
    };

    // The first try. f9 and c2 fail, yet the cycle succeeds and the token moves on, so the service
    // will not send them again: from now on they exist only in what the device has kept.
    EXPECT_TRUE(device->manager().sync().success);
    EXPECT_EQ(storedText(u"last_sync_token"_s), u"tok-1"_s);
    EXPECT_EQ(rowOf(u"note_cards"_s, "c1")["answer"], ""); // a null answer is empty text
    EXPECT_EQ(rowOf(u"folders"_s, "f9")["folder_name"], "guest");

    // The next cycles bring nothing new, but the kept items are applied again.
    answerIncremental({{"code", 200}, {"success", true}, {"syncToken", "tok-2"}});
    // Removes what blocked f9, so its second try succeeds, while c2 fails a second time.
    bw::DatabaseService::deleteRows(u"folders"_s, u"id = ?"_s, {"f9"});
    EXPECT_TRUE(device->manager().sync().success);
    EXPECT_EQ(rowOf(u"folders"_s, "f9")["folder_name"], "远程");
    EXPECT_TRUE(rowOf(u"note_cards"_s, "c2").is_null());
    EXPECT_TRUE(device->manager().sync().success); // c2's third and last try

    QFile log(bw::AppLogger::currentLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString records = QString::fromUtf8(log.readAll());
    // The record of giving up on c2 is written once, after its third try.
    EXPECT_EQ(records.count(u"已放弃: CARD c2"_s), 1);
    log.close();
    // A fourth cycle must not mention c2 again, so the number of records about it stays the same.
    EXPECT_TRUE(device->manager().sync().success); // nothing is tried any more
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(u"CARD c2"_s), records.count(u"CARD c2"_s));
}

// An item of an incremental reply that cannot be read is left out, and the
// token moves past it: the next cycle is a full one, which brings it again,
// and the one after that is incremental once more.
TEST_F(SyncManagerTest, AnUnreadableDownloadedItemMakesTheNextCycleAFullOne)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const Json f5{{"id", "f5"}, {"userId", userId}, {"folderName", "远程"}, {"createTime", now}, {"updateTime", now}};
    // The service's own store holds a good copy of f5, which is what a full cycle downloads. Only
    // the incremental reply carries the broken one.
    fake.withState([&](FakeServiceState& s) { s.part<bw::test::FakeSyncStore>().seed(userId, "FOLDER", "f5", f5); });
    // The operation is a number where a string is expected, which makes the item unreadable
    // although its data is fine.
    answerIncremental({{"code", 200},
                       {"success", true},
                       {"syncToken", "tok-1"},
                       {"items",
                        Json::array({Json{{"entityType", "FOLDER"},
                                          {"entityId", "f5"},
                                          {"updateTime", now},
                                          {"operation", 5},
                                          {"data", f5.dump()}}})}});
    const bw::SyncStrategyService strategy;
    ASSERT_TRUE(device->manager().syncAll().success); // a first full cycle, so a token is stored
    // Removes the folder that the full cycle brought, so that its absence and its later return can
    // be seen.
    bw::DatabaseService::deleteRows(u"folders"_s, u"id = ?"_s, {"f5"});
    ASSERT_FALSE(strategy.determineSyncStrategy(user).needFullSync);

    // The cycle still counts as a success; the item it left out only shows in the strategy chosen
    // for the next one.
    EXPECT_TRUE(device->manager().sync().success);
    EXPECT_TRUE(bw::FolderDao::getFolderById(user, u"f5"_s) == std::nullopt);
    const bw::SyncStrategy next = strategy.determineSyncStrategy(user);
    EXPECT_TRUE(next.needFullSync);
    EXPECT_EQ(next.reason, u"上次同步有无法读取的数据，重新全量同步"_s);

    EXPECT_TRUE(device->manager().syncAll().success);
    const std::optional<bw::Folder> got = bw::FolderDao::getFolderById(user, u"f5"_s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->folderName, u"远程"_s);
    // The full cycle has brought the lost item and thereby clears the mark, so the device does not
    // go on repeating full cycles.
    EXPECT_FALSE(strategy.determineSyncStrategy(user).needFullSync);
}

TEST_F(SyncManagerTest, ARemoteWinnerReplacesTheRowButAReviewLogConflictChangesNothing)
{
    saveFolder(u"f1"_s, u"本地"_s);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bw::Folder remote;
    remote.id = u"f1"_s;
    remote.userId = user;
    remote.folderName = u"远程"_s;
    remote.createTime = now;
    // The remote copy is newer than the local one, and useLocal is false, so it is the version to
    // keep.
    remote.updateTime = now + 10;
    answerIncremental(
        {{"code", 200},
         {"success", true},
         {"syncToken", "tok-c"},
         {"conflicts",
          Json::array({{{"type", "FOLDER"}, {"id", "f1"}, {"useLocal", false}, {"remoteData", remote.toServerJson()}},
                       {{"type", "REVIEW_LOG"},
                        {"id", "log1"},
                        {"useLocal", false},
                        {"remoteData", {{"id", "log1"}, {"taskId", "t"}, {"folderId", "f1"}}}}})},
         {"results", Json::array({{{"entityId", "f1"}, {"success", true}}})}});
    EXPECT_TRUE(device->manager().sync().success);
    EXPECT_EQ(device->folders().getFolderById(user, u"f1"_s)->folderName, u"远程"_s);
    EXPECT_TRUE(bw::DatabaseService::rawQuery(u"SELECT id FROM review_log"_s).empty());
    // Writing the remote version over the row must not journal it as a new local change.
    EXPECT_TRUE(pendingIds().isEmpty());
}

TEST_F(SyncManagerTest, AnEditMadeWhileTheUploadIsInFlightStaysPending)
{
    saveFolder(u"f1"_s, u"第一版"_s);
    // The hook runs while the service handles the request, so the second version is saved after
    // the first was collected and before its result arrives.
    fake.addFault(
        {.kind = FakeFault::Kind::hook, .method = "POST", .pathPattern = "/api/sync/incremental", .action = [this] {
             saveFolder(u"f1"_s, u"第二版"_s);
         }});
    EXPECT_TRUE(device->manager().sync().success);
    // The result accepts the first version only. Clearing the row by its id alone would lose the
    // second edit.
    EXPECT_EQ(pendingIds(), QStringList{u"f1"_s});
    EXPECT_TRUE(device->manager().sync().success);
    EXPECT_TRUE(pendingIds().isEmpty());
    fake.withState([&](FakeServiceState& s) {
        const auto& e = s.part<bw::test::FakeSyncStore>().account(userId).entities.at("FOLDER/f1");
        EXPECT_EQ(e.data.value("folderName", ""), "第二版");
    });
}

// Card C of note N is pending as an update, its last direct call failed,
// when a cycle collects it; while that upload is at the service, a direct
// call confirms a newer change of C. The service then stores the upload's
// older copy, so the newer change must stay pending for the next cycle.
TEST_F(SyncManagerOnlineTest, AChangeConfirmedDirectlyWhileAnUploadCarriesTheRowStaysPending)
{
    struct Case
    {
        const char* name;
        bool serviceHoldsTheCard; // the failed call was an edit, not the creation
        std::function<void()> whileUploading;
        // Runs inside withState, where the pointer it receives is valid.
        std::function<void(const bw::test::FakeSyncEntity*)> expectAtService;
    };
    const Case cases[] = {
        {"the note deleted", false,
         [this] {
             device->folders().batchDeleteFolders(user, {u"n1"_s});
             bw::test::SyncDevice::settle();
         },
         [](const bw::test::FakeSyncEntity* c) {
             ASSERT_TRUE(c);
             EXPECT_TRUE(c->deleted);
         }},
        {"the card edited again", true, [this] { editCard(u"n2"_s, "第二版"); },
         [](const bw::test::FakeSyncEntity* c) {
             ASSERT_TRUE(c);
             EXPECT_EQ(c->data.value("answer", ""), "第二版");
         }},
    };
    const char* notes[] = {"n1", "n2"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString note = QString::fromUtf8(notes[i]);
        bw::Folder n;
        n.id = note;
        n.userId = user;
        n.type = bw::ContentType::note;
        n.folderName = note;
        device->folders().saveFolder(user, n);
        // The note's own direct call is over before the fault is added, so the card is the only
        // thing left pending.
        bw::test::SyncDevice::settle();
        // Creation and edit use the same route, so the moment the fault is added decides which of
        // them fails: before saveNewCards it hits the creation, after it the edit.
        if (!c.serviceHoldsTheCard)
            fake.addFault({.kind = FakeFault::Kind::fail, .method = "POST", .pathPattern = "/api/cards/batch"});
        device->cards().saveNewCards(user, note, {Json{{"cardType", "qa"}, {"answer", "第一版"}}},
                                     QDateTime::currentMSecsSinceEpoch(), false);
        if (c.serviceHoldsTheCard) {
            fake.addFault({.kind = FakeFault::Kind::fail, .method = "POST", .pathPattern = "/api/cards/batch"});
            editCard(note, "改过");
        }
        const QString card = cardOf(note);
        ASSERT_EQ(pendingIds(), QStringList{card});

        fake.addFault({.kind = FakeFault::Kind::hook,
                       .method = "POST",
                       .pathPattern = "/api/sync/incremental",
                       .action = c.whileUploading});
        ASSERT_TRUE(device->manager().sync().success);
        // The upload succeeded, but it carried the older state. Taking the row off here would
        // leave the service with that state for good.
        EXPECT_EQ(pendingIds(), QStringList{card});
        ASSERT_TRUE(device->manager().sync().success);
        EXPECT_TRUE(pendingIds().isEmpty());
        fake.withState([&](FakeServiceState& s) { c.expectAtService(atService(s, card)); });
        // Leaves no fault behind for the next case.
        fake.clearFaults();
    }
}

// The service sends a change to every device, its writer too: the request
// names no device, so the card comes back, but it is not written again and
// the cycle reports no downloaded change.
TEST_F(SyncManagerOnlineTest, AnOwnDirectWriteComingBackIsNotWrittenAgain)
{
    bw::Folder n;
    n.id = u"n1"_s;
    n.userId = user;
    n.type = bw::ContentType::note;
    n.folderName = u"笔记"_s;
    device->folders().saveFolder(user, n);
    device->cards().saveNewCards(user, u"n1"_s, {Json{{"cardType", "qa"}, {"answer", "第一版"}}},
                                 QDateTime::currentMSecsSinceEpoch(), false);
    bw::test::SyncDevice::settle();
    // Brings the device up to date and discards the changes reported so far, so the checks below
    // concern the second cycle only.
    ASSERT_TRUE(device->manager().sync().success);
    (void)device->manager().takeDownloadChanges();

    editCard(u"n1"_s, "第二版");
    // The direct call was confirmed, so the card in the next reply cannot be the result of an
    // upload.
    ASSERT_TRUE(pendingIds().isEmpty());
    const bw::SyncResponse r = device->manager().sync();
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items[0].entityId, cardOf(u"n1"_s));
    EXPECT_FALSE(device->manager().takeDownloadChanges().any);
    EXPECT_EQ(device->cards().getCardsByFolderId(user, u"n1"_s).front().answer, u"第二版"_s);
}

TEST_F(SyncManagerTest, AFullSyncRequestedOnTheFirstUploadReuploadsTheKeptRowsWithTheNewToken)
{
    // This first cycle stores a token, which the service is then made to reject.
    EXPECT_TRUE(device->manager().sync().success); // a token of this account
    saveFolder(u"f1"_s, u"保留"_s);
    fake.withState([&](FakeServiceState& s) {
        auto& store = s.part<bw::test::FakeSyncStore>();
        // Gives the service an older folder under the same id, which the full download will bring
        // while the local row is still pending.
        store.account(userId).entities["FOLDER/f1"] = bw::test::FakeSyncEntity{
            "FOLDER", "f1", {{"id", "f1"}, {"folderName", "旧的"}}, false, 1, 1};
        store.invalidateTokens(userId);
    });
    fake.clearRequests();
    const bw::SyncResponse r = device->manager().syncAll();
    ASSERT_TRUE(r.success);
    // The kept row is neither reverted by the download nor lost.
    EXPECT_EQ(device->folders().getFolderById(user, u"f1"_s)->folderName, u"保留"_s);
    const std::vector<Json> uploads = bodiesOf("/api/sync/incremental");
    // The first upload is answered with the demand for a full sync. The second follows the
    // download and has to carry the token that came with it.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1]["syncToken"], r.syncToken.value_or(QString()).toStdString());
    EXPECT_TRUE(pendingIds().isEmpty());
    fake.withState([&](FakeServiceState& s) {
        EXPECT_EQ(
            s.part<bw::test::FakeSyncStore>().account(userId).entities.at("FOLDER/f1").data.value("folderName", ""),
            "保留");
    });
}

TEST_F(SyncManagerTest, AFailingFirstUploadFailsTheFullSyncAndAFailingReuploadDoesNot)
{
    saveFolder(u"f1"_s, u"一"_s);
    fake.addFault({.kind = FakeFault::Kind::status,
                   .method = "POST",
                   .pathPattern = "/api/sync/incremental",
                   .status = 500,
                   .times = 3});
    EXPECT_THROW(device->manager().syncAll(), bw::NetworkException);
    // The local changes go up before anything is downloaded, so when that upload fails the full
    // download is not even requested.
    EXPECT_EQ(fake.requestCount("POST", "/api/sync/all"), 0);

    fake.clearFaults();
    fake.withState([&](FakeServiceState& s) { s.part<bw::test::FakeSyncStore>().invalidateTokens(userId); });
    bw::StorageService().put(u"last_sync_token"_s, "tok-" + userId + "-0");
    // A stored token counts only for the user it is bound to; without this line it would be taken
    // for another account's and not sent.
    bw::bindSyncPositionToUser(user);
    int incremental = 0;
    // The first upload asks for a full sync and every later one fails, so the download goes
    // through and only the second upload breaks.
    fake.addRoute("POST", "/api/sync/incremental", FakeAuth::bearer, [&](FakeServiceState&, const FakeRequest&) {
        if (++incremental == 1)
            return bw::test::envelopeOk({{"code", 200}, {"success", false}, {"needFullSync", true}});
        return bw::test::httpError(500, "坏了");
    });
    const bw::SyncResponse r = device->manager().syncAll();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(pendingIds(), QStringList{u"f1"_s}); // sent again next time
}

TEST_F(SyncManagerTest, AnotherAccountsPositionIsNeverSent)
{
    const bw::StorageService settings;
    // The stored position belongs to another user. Sent with this account it would skip changes
    // the device has never seen, so the request must start from nothing: a null token and time 0.
    settings.put(u"last_sync_user_id"_s, "someone-else");
    settings.put(u"last_sync_token"_s, "tok-someone-else-9");
    settings.put(u"last_sync_time"_s, std::int64_t{123});
    EXPECT_TRUE(device->manager().sync().success);
    const std::vector<Json> bodies = bodiesOf("/api/sync/incremental");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(bodies[0]["syncToken"].is_null());
    EXPECT_EQ(bodies[0]["lastSyncTime"], 0);
}

} // namespace
