#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QDateTime>
#include <QSet>
#include <QThread>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/domain/review_task.h"
#include "app/features/sync/application/sync_manager.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sync/sync_device.h"
#include "tests/support/sync/two_device_run.h"

namespace {

using namespace Qt::StringLiterals;

// A folders row of the device's user, named by its id, below `ancestors`.
void saveFolderRow(bw::test::SyncDevice& device, const char* id, bw::ContentType type, const QStringList& ancestors)
{
    bw::Folder f;
    f.id = QString::fromUtf8(id);
    f.userId = device.userId();
    f.type = type;
    f.folderName = f.id.value();
    if (!ancestors.isEmpty()) {
        f.parentId = ancestors.back();
        f.ancestors = ancestors;
        f.level = ancestors.size() + 1;
    }
    device.folders().saveFolder(device.userId(), f);
}

using bw::test::DirectWrites;

// One incremental cycle of the device, once its direct writes have answered.
void syncDevice(bw::test::SyncDevice& d)
{
    d.activate();
    bw::test::SyncDevice::settle();
    EXPECT_TRUE(d.manager().sync().success);
    bw::test::SyncDevice::settle();
}

void syncRounds(bw::test::SyncDevice& first, bw::test::SyncDevice& second, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        syncDevice(first);
        syncDevice(second);
    }
}

// Two devices of one account against one fake.
struct TwoDevices
{
    TwoDevices(const char* phone, DirectWrites writes)
        : userId(userFor(fake, phone))
        , a(fake, "A", userId, 0, writes)
        , b(fake, "B", userId, 0, writes)
        , user(a.userId())
    {
    }
    static std::string userFor(bw::test::FakeService& fake, const char* phone)
    {
        std::string id;
        fake.withState([&](bw::test::FakeServiceState& s) { id = s.userForPhone(phone).id; });
        return id;
    }

    bw::test::FakeService fake;
    std::string userId;
    bw::test::SyncDevice a;
    bw::test::SyncDevice b;
    QString user;
};

std::string writesName(const ::testing::TestParamInfo<DirectWrites>& info)
{
    return info.param == DirectWrites::on ? "DirectWritesOn" : "DirectWritesOff";
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Each test runs with every change waiting for a synchronisation, and with
// each also sent directly after the local write, as the program does online.
class TwoDeviceSync : public ::testing::TestWithParam<DirectWrites>
{ };

INSTANTIATE_TEST_SUITE_P(Writes, TwoDeviceSync, ::testing::Values(DirectWrites::off, DirectWrites::on), writesName);

// Both devices and the service end with the same rows, empty journals, the
// last write of every entity and no deleted note alive, whatever the faults.
TEST_P(TwoDeviceSync, ConvergesUnderInjectedFaults)
{
    constexpr std::uint32_t seeds = 24;
    // Found by the soak: a second device confirming its own edit of a note
    // once ended the first device's pending creation of it.
    const std::vector<std::uint32_t> found = {1761, 8692};
    std::vector<std::uint32_t> run;
    if (const std::uint32_t only = qEnvironmentVariableIntValue("BW_SYNC_SEED")) {
        run.push_back(only);
    } else {
        for (std::uint32_t seed = 1; seed <= seeds; ++seed)
            run.push_back(seed);
        run.insert(run.end(), found.begin(), found.end());
    }
    for (const std::uint32_t seed : run) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bw::test::TwoDeviceOutcome outcome = bw::test::runTwoDevices(
            seed, {.directWrites = GetParam() == DirectWrites::on});
        EXPECT_TRUE(outcome.ok()) << joined(outcome.failures);
        EXPECT_GT(outcome.writes, 0);
    }
}

// Device B moves folder F from R to T while device A renames note N in F.
// After the download A holds N at F's new place, and deleting R on A takes
// nothing of F's subtree, on either device.
TEST_P(TwoDeviceSync, AFolderMovedOnTheOtherDeviceTakesItsRenamedNoteAlong)
{
    using namespace Qt::StringLiterals;
    bw::test::FakeService fake;
    std::string userId;
    fake.withState([&](bw::test::FakeServiceState& s) { userId = s.userForPhone("13900000002").id; });
    bw::test::SyncDevice a(fake, "A", userId, 0, GetParam());
    bw::test::SyncDevice b(fake, "B", userId, 0, GetParam());
    const QString user = a.userId();
    auto sync = [](bw::test::SyncDevice& d) {
        d.activate();
        bw::test::SyncDevice::settle();
        EXPECT_TRUE(d.manager().sync().success);
    };
    auto row = [&](const char* id, bw::ContentType type, const QStringList& ancestors) {
        saveFolderRow(a, id, type, ancestors);
    };
    a.activate();
    row("R", bw::ContentType::folder, {});
    row("T", bw::ContentType::folder, {});
    row("F", bw::ContentType::folder, {u"R"_s});
    row("N", bw::ContentType::note, {u"R"_s, u"F"_s});
    sync(a);
    sync(b);

    // The rename comes last, so it wins and sends N's old path up with it.
    b.activate();
    ASSERT_EQ(b.folders().batchMoveFolders(user, {u"F"_s}, u"T"_s).totalSuccess, 1);
    a.activate();
    std::optional<bw::Folder> n = a.folders().getFolderById(user, u"N"_s);
    ASSERT_TRUE(n);
    n->folderName = u"renamed"_s;
    a.folders().saveFolder(user, *n);
    sync(b);
    sync(a);

    a.activate();
    n = a.folders().getFolderById(user, u"N"_s);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->ancestors, (QStringList{u"T"_s, u"F"_s}));
    EXPECT_EQ(n->level, 3);
    EXPECT_EQ(a.folders().getFolderById(user, u"R"_s)->noteAmount, 0);
    EXPECT_EQ(a.folders().getFolderById(user, u"T"_s)->noteAmount, 1);
    a.folders().batchDeleteFolders(user, {u"R"_s});
    for (int i = 0; i < 2; ++i) {
        sync(a);
        sync(b);
    }
    for (bw::test::SyncDevice* d : {&a, &b}) {
        SCOPED_TRACE(d->name());
        d->activate();
        n = d->folders().getFolderById(user, u"N"_s);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->folderName, u"renamed"_s);
        EXPECT_EQ(n->ancestors, (QStringList{u"T"_s, u"F"_s}));
        EXPECT_TRUE(d->folders().getFolderById(user, u"F"_s));
        EXPECT_FALSE(d->folders().getFolderById(user, u"R"_s));
        EXPECT_EQ(d->manager().getPendingCount(), 0);
    }
}

// A moves folder X into Y while B, which has not seen it, moves Y into X:
// each move is sound where it is made, together they close a loop. Every
// device, and the service, ends with Y (moved last) back at the top, X in Y
// and every note below them reachable, with nothing left to send.
TEST_P(TwoDeviceSync, TwoFoldersMovedIntoEachOtherEndInOneTreeOnEveryDevice)
{
    TwoDevices t("13900000009", GetParam());
    t.a.activate();
    saveFolderRow(t.a, "X", bw::ContentType::folder, {});
    saveFolderRow(t.a, "Y", bw::ContentType::folder, {});
    saveFolderRow(t.a, "X1", bw::ContentType::folder, {u"X"_s});
    std::vector<std::pair<std::string, QStringList>> notes; // id, ancestors as created
    for (int i = 0; i < 24; ++i) {
        const QStringList above = i % 3 == 0 ? QStringList{u"X"_s}
            : i % 3 == 1                     ? QStringList{u"Y"_s}
                                             : QStringList{u"X"_s, u"X1"_s};
        notes.emplace_back("N" + std::to_string(i), above);
        saveFolderRow(t.a, notes.back().first.c_str(), bw::ContentType::note, above);
    }
    syncDevice(t.a);
    syncDevice(t.b);

    t.a.activate();
    ASSERT_EQ(t.a.folders().batchMoveFolders(t.user, {u"X"_s}, u"Y"_s).totalSuccess, 1);
    QThread::msleep(3); // B's move is the later one
    t.b.activate();
    ASSERT_EQ(t.b.folders().batchMoveFolders(t.user, {u"Y"_s}, u"X"_s).totalSuccess, 1);
    syncRounds(t.a, t.b, 3);

    const std::map<std::string, QStringList> expected = [&] {
        std::map<std::string, QStringList> m{{"Y", {}}, {"X", {u"Y"_s}}, {"X1", {u"Y"_s, u"X"_s}}};
        for (const auto& [id, above] : notes)
            m[id] = above.front() == u"Y"_s ? QStringList{u"Y"_s} : QStringList{u"Y"_s} + above;
        return m;
    }();
    for (bw::test::SyncDevice* d : {&t.a, &t.b}) {
        SCOPED_TRACE(d->name());
        d->activate();
        bw::test::SyncDevice::settle();
        EXPECT_EQ(d->manager().getPendingCount(), 0);
        for (const auto& [id, ancestors] : expected) {
            SCOPED_TRACE(id);
            const bw::platform::Rows rows = bw::DatabaseService::rawQuery(
                u"SELECT parent_id, ancestors, level FROM folders WHERE id = ? AND delete_time IS NULL"_s, {id});
            ASSERT_EQ(rows.size(), 1u);
            const bw::platform::Json& r = rows.front();
            EXPECT_EQ(r["parent_id"].is_null() ? QString() : QString::fromStdString(r["parent_id"].get<std::string>()),
                      ancestors.isEmpty() ? QString() : ancestors.back());
            EXPECT_EQ(QString::fromStdString(r["ancestors"].get<std::string>()), bw::Folder::ancestorsText(ancestors));
            EXPECT_EQ(r["level"], ancestors.size() + 1);
        }
        // Every live row reaches the top through its parents.
        EXPECT_EQ(d->folders().getTopLevelFolders(t.user).size(), 1);
        EXPECT_EQ(d->folders().getFolderById(t.user, u"Y"_s)->noteAmount, static_cast<int>(notes.size()));
    }
    t.fake.withState([&](bw::test::FakeServiceState& s) {
        bw::test::FakeSyncAccount& account = s.part<bw::test::FakeSyncStore>().account(t.userId);
        for (const auto& [id, ancestors] : expected) {
            SCOPED_TRACE("service " + id);
            const bw::test::FakeSyncEntity* e = account.find("FOLDER", id);
            ASSERT_TRUE(e);
            const bw::platform::Json parent = e->data.value("parentId", bw::platform::Json());
            EXPECT_EQ(parent.is_string() ? QString::fromStdString(parent.get<std::string>()) : QString(),
                      ancestors.isEmpty() ? QString() : ancestors.back());
        }
    });
}

// X below Y and Y below X on both devices and the service, with nothing to
// send: the state an older build left behind, which no incremental download
// brings again. The next full cycle writes every folder again, finds the loop
// among them and breaks it, and every device ends with one tree.
TEST_P(TwoDeviceSync, ALoopStoredByAnOlderBuildHealsAtTheNextFullCycle)
{
    TwoDevices t("13900000011", GetParam());
    t.a.activate();
    saveFolderRow(t.a, "X", bw::ContentType::folder, {});
    saveFolderRow(t.a, "Y", bw::ContentType::folder, {});
    saveFolderRow(t.a, "N", bw::ContentType::note, {u"X"_s});
    syncRounds(t.a, t.b, 2);

    const std::map<std::string, std::string> loop{{"X", "Y"}, {"Y", "X"}};
    t.fake.withState([&](bw::test::FakeServiceState& s) {
        bw::test::FakeSyncAccount& account = s.part<bw::test::FakeSyncStore>().account(t.userId);
        for (const auto& [id, parent] : loop) {
            bw::test::FakeSyncEntity* e = account.find("FOLDER", id);
            ASSERT_TRUE(e);
            e->data["parentId"] = parent;
            e->data["ancestors"] = bw::Folder::ancestorsText({QString::fromStdString(parent)}).toStdString();
            e->data["level"] = 2;
        }
    });
    for (bw::test::SyncDevice* d : {&t.a, &t.b}) {
        d->activate();
        for (const auto& [id, parent] : loop)
            (void)bw::DatabaseService::rawQuery(
                u"UPDATE folders SET parent_id = ?, ancestors = ?, level = 2 WHERE id = ?"_s,
                {parent, bw::Folder::ancestorsText({QString::fromStdString(parent)}).toStdString(), id});
        ASSERT_TRUE(d->folders().getTopLevelFolders(t.user).isEmpty());
    }
    syncRounds(t.a, t.b, 1);
    t.a.activate();
    ASSERT_TRUE(t.a.folders().getTopLevelFolders(t.user).isEmpty()) << "an incremental cycle brings nothing";

    t.b.activate();
    EXPECT_TRUE(t.b.manager().syncAll().success);
    bw::test::SyncDevice::settle();
    syncRounds(t.a, t.b, 2);

    std::map<std::string, std::string> parents; // as the service holds them
    t.fake.withState([&](bw::test::FakeServiceState& s) {
        bw::test::FakeSyncAccount& account = s.part<bw::test::FakeSyncStore>().account(t.userId);
        for (const char* id : {"X", "Y"}) {
            const bw::test::FakeSyncEntity* e = account.find("FOLDER", id);
            ASSERT_TRUE(e);
            const bw::platform::Json parent = e->data.value("parentId", bw::platform::Json());
            parents[id] = parent.is_string() ? parent.get<std::string>() : std::string();
        }
    });
    EXPECT_TRUE(parents["X"].empty() != parents["Y"].empty()) << "one of the two is at the top";
    for (bw::test::SyncDevice* d : {&t.a, &t.b}) {
        SCOPED_TRACE(d->name());
        d->activate();
        bw::test::SyncDevice::settle();
        EXPECT_EQ(d->manager().getPendingCount(), 0);
        const QList<bw::Folder> top = d->folders().getTopLevelFolders(t.user);
        ASSERT_EQ(top.size(), 1);
        EXPECT_EQ(top.front().id.value().toStdString(), parents["X"].empty() ? "X" : "Y");
        EXPECT_EQ(d->folders().getFolderById(t.user, top.front().id.value())->noteAmount, 1);
        const std::optional<bw::Folder> n = d->folders().getFolderById(t.user, u"N"_s);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->ancestors.value_or(QStringList()).size(), 2);
        for (const char* id : {"X", "Y"}) {
            const std::optional<bw::Folder> f = d->folders().getFolderById(t.user, QString::fromUtf8(id));
            ASSERT_TRUE(f);
            EXPECT_EQ(f->parentId.value_or(QString()).toStdString(), parents[id]);
        }
    }
}

// Both devices online with note N in folder F. B renames N "B-8" and the
// direct call fails; while B's upload carrying "B-8" is at the service, B
// renames N "B-9": that direct call waits until the upload is answered
// instead of racing it. A, which has seen neither, moves F into T and that
// direct call fails too, so A's upload sends N's new place later than both
// renames, with the time N's row keeps: the move is no edit of N and does
// not outrank "B-9". Both devices and the service end on "B-9" below T and F.
TEST(TwoDeviceDirectWrites, APathThatFollowsAMoveNeverOutranksARenameOnTheOtherDevice)
{
    TwoDevices t("13900000010", DirectWrites::on);
    auto rename = [&](bw::test::SyncDevice& d, const QString& name) {
        d.activate();
        std::optional<bw::Folder> n = d.folders().getFolderById(t.user, u"N"_s);
        ASSERT_TRUE(n);
        n->folderName = name;
        d.folders().saveFolder(t.user, *n);
        bw::test::SyncDevice::settle();
    };
    t.a.activate();
    saveFolderRow(t.a, "F", bw::ContentType::folder, {});
    saveFolderRow(t.a, "T", bw::ContentType::folder, {});
    saveFolderRow(t.a, "N", bw::ContentType::note, {u"F"_s});
    syncDevice(t.a);
    syncDevice(t.b);

    t.fake.addFault({.kind = bw::test::FakeFault::Kind::fail, .method = "PUT", .pathPattern = "/api/folders"});
    rename(t.b, u"B-8"_s);
    t.fake.clearRequests();
    t.fake.addFault({.kind = bw::test::FakeFault::Kind::hook,
                     .method = "POST",
                     .pathPattern = "/api/sync/incremental",
                     .action = [&] { rename(t.b, u"B-9"_s); }});
    syncDevice(t.b);
    // Held back while the upload was unanswered, sent once it was.
    std::vector<std::string> order;
    for (const auto& r : t.fake.requests())
        if (r.path == "/api/folders" || r.path == "/api/sync/incremental")
            order.push_back(r.method + " " + r.path);
    EXPECT_EQ(order, (std::vector<std::string>{"POST /api/sync/incremental", "PUT /api/folders"}));
    EXPECT_EQ(t.b.manager().getPendingCount(), 1);

    QThread::msleep(3); // the move is later than both renames
    t.fake.addFault(
        {.kind = bw::test::FakeFault::Kind::fail, .method = "PUT", .pathPattern = "/api/folders/batch-path"});
    t.a.activate();
    ASSERT_EQ(t.a.folders().batchMoveFolders(t.user, {u"F"_s}, u"T"_s).totalSuccess, 1);
    bw::test::SyncDevice::settle();
    syncRounds(t.b, t.a, 3);

    for (bw::test::SyncDevice* d : {&t.a, &t.b}) {
        SCOPED_TRACE(d->name());
        d->activate();
        const std::optional<bw::Folder> n = d->folders().getFolderById(t.user, u"N"_s);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->folderName, u"B-9"_s);
        EXPECT_EQ(n->ancestors, (QStringList{u"T"_s, u"F"_s}));
        EXPECT_EQ(d->manager().getPendingCount(), 0);
    }
    t.fake.withState([&](bw::test::FakeServiceState& s) {
        const bw::test::FakeSyncEntity* n = s.part<bw::test::FakeSyncStore>().account(t.userId).find("FOLDER", "N");
        ASSERT_TRUE(n);
        EXPECT_EQ(n->data.value("folderName", ""), "B-9");
        EXPECT_EQ(n->data.value("ancestors", ""), R"(["T","F"])");
    });
}

// Folders R, T and U at the top, F under R and note N under F, on both
// devices. B moves F to T; A, which has not seen the move, renames N, so the
// service takes N's rename with the old path [R, F] and each device's
// download mends N's path on its own.
class PathRepairTest : public ::testing::TestWithParam<DirectWrites>
{
protected:
    void SetUp() override
    {
        m_fake.withState([&](bw::test::FakeServiceState& s) { m_userId = s.userForPhone("13900000003").id; });
        m_a = std::make_unique<bw::test::SyncDevice>(m_fake, "A", m_userId, 0, GetParam());
        m_b = std::make_unique<bw::test::SyncDevice>(m_fake, "B", m_userId, 0, GetParam());
        m_a->activate();
        for (const char* top : {"R", "T", "U"})
            row(top, bw::ContentType::folder, {});
        row("F", bw::ContentType::folder, {u"R"_s});
        row("N", bw::ContentType::note, {u"R"_s, u"F"_s});
        sync(a());
        sync(b());
        move(b(), u"T"_s);
        sync(b());
        rename(a(), u"first"_s);
        sync(a());
    }

    bw::test::SyncDevice& a() { return *m_a; }
    bw::test::SyncDevice& b() { return *m_b; }

    void sync(bw::test::SyncDevice& d)
    {
        d.activate();
        bw::test::SyncDevice::settle();
        EXPECT_TRUE(d.manager().sync().success);
    }
    // The service has forgotten every token: the device downloads everything
    // and sends its pending rows again with the new token.
    void fullSync(bw::test::SyncDevice& d)
    {
        m_fake.withState(
            [&](bw::test::FakeServiceState& s) { s.part<bw::test::FakeSyncStore>().invalidateTokens(m_userId); });
        d.activate();
        bw::test::SyncDevice::settle();
        const bw::SyncResponse refused = d.manager().sync();
        EXPECT_TRUE(refused.needFullSync);
        EXPECT_TRUE(d.manager().syncAll().success);
    }
    void rename(bw::test::SyncDevice& d, const QString& name)
    {
        d.activate();
        std::optional<bw::Folder> n = d.folders().getFolderById(d.userId(), u"N"_s);
        ASSERT_TRUE(n);
        n->folderName = name;
        d.folders().saveFolder(d.userId(), *n);
    }
    void move(bw::test::SyncDevice& d, const QString& target)
    {
        d.activate();
        ASSERT_EQ(d.folders().batchMoveFolders(d.userId(), {u"F"_s}, target).totalSuccess, 1);
    }

    // After two more rounds both devices hold N so, with nothing left to send.
    void expectSettled(const QString& name, const QStringList& ancestors)
    {
        for (int i = 0; i < 2; ++i) {
            sync(a());
            sync(b());
        }
        for (bw::test::SyncDevice* d : {m_a.get(), m_b.get()}) {
            SCOPED_TRACE(d->name());
            d->activate();
            bw::test::SyncDevice::settle();
            const std::optional<bw::Folder> n = d->folders().getFolderById(d->userId(), u"N"_s);
            ASSERT_TRUE(n);
            EXPECT_EQ(n->folderName, name);
            EXPECT_EQ(n->ancestors, ancestors);
            EXPECT_EQ(d->manager().getPendingCount(), 0);
        }
    }

private:
    void row(const char* id, bw::ContentType type, const QStringList& ancestors)
    {
        saveFolderRow(*m_a, id, type, ancestors);
    }

    bw::test::FakeService m_fake;
    std::string m_userId;
    std::unique_ptr<bw::test::SyncDevice> m_a;
    std::unique_ptr<bw::test::SyncDevice> m_b;
};

// B's mend of the downloaded path is sent after A renamed N once more, but
// it is no edit: A's later rename still wins at the service.
TEST_P(PathRepairTest, AMendedPathNeverOutweighsAnEarlierUnsentRename)
{
    rename(a(), u"second"_s);
    sync(b()); // mends N's path
    sync(b()); // sends the mend
    expectSettled(u"second"_s, {u"T"_s, u"F"_s});
}

// B sends its mend while A renamed N and moved F again: the service keeps
// A's row, and B's download of F's move mends N's path once more. That
// second mend must not keep B's stale name against the service's verdict.
TEST_P(PathRepairTest, ARowThatOnlyAMendMovedOnStillTakesTheServicesWinner)
{
    sync(b()); // mends N's path, not sent yet
    rename(a(), u"second"_s);
    move(a(), u"U"_s);
    sync(a());
    sync(b());
    expectSettled(u"second"_s, {u"U"_s, u"F"_s});
}

// B's pending mend is all B has of N when A's rename arrives with a full
// download: the download replaces N, and the re-upload with the new token
// leaves out what B had collected of it before.
TEST_P(PathRepairTest, AFullDownloadReplacesAPendingMendAndDoesNotSendItsOldStateAgain)
{
    sync(b()); // mends N's path, not sent yet
    rename(a(), u"second"_s);
    sync(a());
    fullSync(b());
    expectSettled(u"second"_s, {u"T"_s, u"F"_s});
}

INSTANTIATE_TEST_SUITE_P(Writes, PathRepairTest, ::testing::Values(DirectWrites::off, DirectWrites::on), writesName);

// A note that got a task on each device offline keeps one: the same one on
// both devices, decided from the two stored rows, so a device whose clock is
// two hours ahead writes the very same deletion as the other.
TEST_P(TwoDeviceSync, BothDevicesKeepTheSameTaskOfANoteWhateverTheirClocks)
{
    using namespace Qt::StringLiterals;
    bw::test::FakeService fake;
    std::string userId;
    fake.withState([&](bw::test::FakeServiceState& s) { userId = s.userForPhone("13900000001").id; });
    bw::test::SyncDevice a(fake, "A", userId, 0, GetParam());
    bw::test::SyncDevice b(fake, "B", userId, 2 * 60 * 60 * 1000, GetParam());
    const QString user = a.userId();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    a.activate();
    a.review().ensureSystemPlans(user);
    bw::Folder note;
    note.id = u"n1"_s;
    note.userId = user;
    note.type = bw::ContentType::note;
    note.folderName = u"笔记"_s;
    a.folders().saveFolder(user, note);
    bw::test::SyncDevice::settle();
    ASSERT_TRUE(a.manager().sync().success);
    b.activate();
    b.review().ensureSystemPlans(user);
    bw::test::SyncDevice::settle();
    ASSERT_TRUE(b.manager().sync().success);

    auto addTask = [&](bw::test::SyncDevice& d, const char* id, qint64 updateTime) {
        d.activate();
        bw::ReviewTask t;
        t.id = QString::fromUtf8(id);
        t.userId = user;
        t.planId = user + u"_plan_fsrs7_default"_s;
        t.folderId = u"n1"_s;
        t.algorithmType = 1;
        t.nextReviewTime = now;
        t.createTime = updateTime;
        t.updateTime = updateTime;
        d.review().saveTask(user, t);
    };
    addTask(a, "tA", now - 1000);
    addTask(b, "tB", now - 2000);
    auto sync = [](bw::test::SyncDevice& d) {
        d.activate();
        bw::test::SyncDevice::settle();
        EXPECT_TRUE(d.manager().sync().success);
    };
    auto taskRows = [&](bw::test::SyncDevice& d) {
        d.activate();
        return bw::DatabaseService::rawQuery(
            u"SELECT id, delete_time, update_time FROM user_plan_task WHERE folder_id = 'n1' ORDER BY id"_s);
    };
    sync(a);
    sync(b); // B holds both: keeps tA
    sync(a); // A gets tB: decides the same on its own
    EXPECT_EQ(taskRows(a), taskRows(b));
    for (int i = 0; i < 2; ++i) {
        sync(b);
        sync(a);
    }
    const bw::platform::Rows rows = taskRows(a);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]["delete_time"].is_null()); // tA, the newer one
    EXPECT_FALSE(rows[1]["delete_time"].is_null());
    EXPECT_EQ(rows, taskRows(b));
    for (bw::test::SyncDevice* d : {&a, &b}) {
        d->activate();
        EXPECT_EQ(d->manager().getPendingCount(), 0);
    }
}

// What device A writes while online goes to the service directly; device B
// gets all of it with its next synchronisation, a note under a folder at its
// right depth, and such a pure download leaves B nothing to send.
TEST(TwoDeviceDirectWrites, WhatOneDeviceWritesOnlineReachesTheOtherWithNothingLeftToSend)
{
    bw::test::FakeService fake;
    std::string userId;
    fake.withState([&](bw::test::FakeServiceState& s) { userId = s.userForPhone("13900000004").id; });
    bw::test::SyncDevice a(fake, "A", userId, 0, DirectWrites::on);
    bw::test::SyncDevice b(fake, "B", userId, 0, DirectWrites::on);
    const QString user = a.userId();
    auto write = [&](const std::function<void()>& change) {
        a.activate();
        change();
        bw::test::SyncDevice::settle();
        EXPECT_EQ(a.manager().getPendingCount(), 0); // sent, not left for a synchronisation
    };
    auto syncB = [&] {
        b.activate();
        EXPECT_TRUE(b.manager().sync().success);
        EXPECT_EQ(b.manager().getPendingCount(), 0);
    };

    write([&] {
        bw::Folder f;
        f.id = u"F"_s;
        f.userId = user;
        f.folderName = u"主题"_s;
        a.folders().saveFolder(user, f);
        // As the note editor saves a new note: the parent's path, level 1.
        bw::Folder n;
        n.id = u"N"_s;
        n.userId = user;
        n.type = bw::ContentType::note;
        n.folderName = u"笔记"_s;
        n.parentId = u"F"_s;
        n.ancestors = QStringList{u"F"_s};
        a.folders().saveFolder(user, n);
        a.cards().saveNewCards(user, u"N"_s, {bw::platform::Json{{"cardType", "qa"}, {"answer", "答案"}}},
                               QDateTime::currentMSecsSinceEpoch(), false);
    });
    syncB();
    std::optional<bw::Folder> n = b.folders().getFolderById(user, u"N"_s);
    ASSERT_TRUE(b.folders().getFolderById(user, u"F"_s));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->level, 2);
    ASSERT_EQ(b.cards().getCardsByFolderId(user, u"N"_s).size(), 1);
    EXPECT_EQ(b.cards().getCardsByFolderId(user, u"N"_s).front().answer, u"答案"_s);

    write([&] { ASSERT_EQ(a.folders().batchMoveFolders(user, {u"N"_s}, std::nullopt).totalSuccess, 1); });
    syncB();
    n = b.folders().getFolderById(user, u"N"_s);
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->parentId);
    EXPECT_EQ(n->level, 1);

    write([&] { a.folders().batchDeleteFolders(user, {u"F"_s, u"N"_s}); });
    syncB();
    EXPECT_FALSE(b.folders().getFolderById(user, u"F"_s));
    EXPECT_FALSE(b.folders().getFolderById(user, u"N"_s));
    EXPECT_TRUE(b.cards().getCardsByFolderId(user, u"N"_s).isEmpty());
}

} // namespace

// What a cycle reports to the screens: the notes its download wrote, by their
// own row or by their cards, and the local edits not yet on the service that
// another device's later one replaced.
TEST(TwoDeviceDownloadChanges, NameTheNotesWrittenAndCountTheLocalEditsReplaced)
{
    bw::test::FakeService fake;
    std::string userId;
    fake.withState([&](bw::test::FakeServiceState& s) { userId = s.userForPhone("13900000005").id; });
    bw::test::SyncDevice a(fake, "A", userId, 0, DirectWrites::off);
    bw::test::SyncDevice b(fake, "B", userId, 0, DirectWrites::off);
    const QString user = a.userId();
    auto sync = [](bw::test::SyncDevice& d) {
        d.activate();
        EXPECT_TRUE(d.manager().sync().success);
        return d.manager().takeDownloadChanges();
    };
    auto edit = [&](bw::test::SyncDevice& d, const char* answer, qint64 time) {
        d.activate();
        const QList<bw::NoteCard> stored = d.cards().getCardsByFolderId(user, u"N"_s);
        ASSERT_EQ(stored.size(), 1);
        d.cards().updateNoteCards(
            user, u"N"_s, {bw::platform::Json{{"id", stored[0].id->toStdString()}, {"answer", answer}}}, stored, time);
    };
    a.activate();
    bw::Folder n;
    n.id = u"N"_s;
    n.userId = user;
    n.type = bw::ContentType::note;
    n.folderName = u"笔记"_s;
    a.folders().saveFolder(user, n);
    a.cards().saveNewCards(user, u"N"_s, {bw::platform::Json{{"answer", "一"}}}, 1000, false);
    std::ignore = sync(a);
    bw::DownloadChanges changes = sync(b);
    EXPECT_TRUE(changes.any);
    EXPECT_TRUE(changes.notes.contains(u"N"_s));
    EXPECT_EQ(changes.replacedLocalEdits, 0);

    // A's edit waits offline; B's later one reaches the service first.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    edit(a, "A 的修改", now);
    edit(b, "B 的修改", now + 1000);
    std::ignore = sync(b);
    changes = sync(a);
    EXPECT_EQ(changes.notes, QSet<QString>{u"N"_s}) << "named by its card";
    EXPECT_EQ(changes.replacedLocalEdits, 1);
    a.activate();
    EXPECT_EQ(a.cards().getCardsByFolderId(user, u"N"_s).value(0).answer, u"B 的修改"_s);

    b.activate();
    b.folders().batchDeleteFolders(user, {u"N"_s});
    std::ignore = sync(b);
    changes = sync(a);
    EXPECT_TRUE(changes.notes.contains(u"N"_s));
    EXPECT_EQ(changes.replacedLocalEdits, 0);
    EXPECT_EQ(sync(a), bw::DownloadChanges{}) << "taken once";
}
