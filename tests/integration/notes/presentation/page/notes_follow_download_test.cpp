/*
 * Checks that B's folder tree and note list follow a folder that A creates and then renames, once
 * B has synchronised. The fixture builds both widgets over B's data and reads the sync notifier
 * from the scope they share. The test alternates writeOnA and syncB, then polls what the widgets
 * show, because they may refresh only after the synchronisation has ended. B is the active device
 * except while writeOnA runs.
 */
#include <algorithm>
#include <memory>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/core/network/sync_check_service.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/presentation/list/note_list_view.h"
#include "app/features/notes/presentation/tree/folder_tree_panel.h"
#include "app/features/notes/presentation/tree/tree_rows.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/application/sync_notifier.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_state.h"
#include "tests/support/notes/notes_state_fixture.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/sync/sync_device.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// The id must be the one the devices were built with, so that the signed-in user and B's rows
// belong together.
User accountOf(const QString& id)
{
    User u;
    u.id = id;
    u.username = u"用户"_s;
    return u;
}

// Device B's notes screens over its own database, with the product's sync
// providers; device A writes online, its changes go to the fake directly.
class NotesFollowADownload : public ::testing::Test
{
protected:
    // One account for both devices; its id is read first because each device takes it when it is
    // built.
    NotesFollowADownload()
    {
        fake.withState([&](test::FakeServiceState& s) { userId = s.userForPhone("13900000007").id; });
        a = std::make_unique<test::SyncDevice>(fake, "A", userId, 0, test::DirectWrites::on);
        b = std::make_unique<test::SyncDevice>(fake, "B", userId, 0, test::DirectWrites::on);
    }
    void SetUp() override
    {
        platform::AnimationScale::setFactor(0);
        // localNoteRepository() is given no device, so B is made the active one before it is
        // called.
        b->activate();
        auto credentials = std::make_shared<test::MemoryCredentialStore>();
        // The middle part of the token is base64url JSON with an exp decades ahead, so a check of
        // the expiry does not hold back the synchronisation.
        credentials->write(accessTokenKey,
                           QString::fromStdString("h." + test::base64UrlEncode(R"({"exp":4102444800})") + ".s"));
        Connectivity online{[] { return std::vector<QString>{u"ethernet"_s}; },
                            [] { return std::vector<QString>{u"ethernet"_s}; }};
        scope.overrideWithValue(authProvider,
                                std::static_pointer_cast<AuthNotifier>(std::make_shared<test::ScriptedAuth>(
                                    AuthState::authenticated(accountOf(b->userId())))));
        scope.overrideWithValue(noteRepositoryProvider, test::localNoteRepository());
        // The deleter does nothing because the manager belongs to b; the provider only borrows it.
        scope.overrideWithValue(syncManagerProvider, std::shared_ptr<SyncManager>(&b->manager(), [](SyncManager*) {}));
        scope.overrideWithValue(
            syncCheckServiceProvider,
            std::make_shared<SyncCheckService>(std::make_shared<CredentialStorageService>(credentials), online));
        window.resize(1100, 800);
        scope.attachTo(&window);
        // The callbacks are empty, as the test only looks at the rows and opens nothing.
        tree = new FolderTreePanel(
            std::nullopt, [](std::optional<QString>, QString) {}, [](QString) {}, [] {}, [](std::optional<QString>) {},
            &window);
        // Placed by hand without a layout: the tree covers x from 0 to 300 and the list from 300
        // to 1100, the full width of the window.
        tree->setGeometry(0, 0, 300, 800);
        list = new NoteListView(
            std::nullopt, u"我的笔记"_s, {{QString(), u"我的笔记"_s}}, [](QString, QString) {}, [](QString) {}, [] {},
            [] {}, &window);
        list->setGeometry(300, 0, 800, 800);
        window.show();
        // The list's first load must be over, so that a row seen later comes from a refresh after
        // the download and not from a late first load.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->phase() != NoteListView::Phase::loading; }, 30000));
    }
    // Drains the pool before the members go, so that no background task is left using the database
    // or the widgets.
    void TearDown() override { platform::workerPool().waitForDone(); }

    // Saves by id: the first call with "F" makes the folder, and a second one with the same id
    // renames it.
    void writeOnA(const QString& id, const QString& name)
    {
        a->activate();
        // No parent is set, so the folder lies at the top, which is the level that listShows and
        // treeShows look at.
        Folder f;
        f.id = id;
        f.userId = a->userId();
        f.folderName = name;
        a->folders().saveFolder(a->userId(), f);
        test::SyncDevice::settle();
        EXPECT_EQ(a->manager().getPendingCount(), 0) << "sent directly";
        b->activate();
    }
    // Runs the notifier from the scope, which is what the widgets can follow, and waits until it
    // is neither busy nor syncing. A timeout leaves only this helper; the test body runs on.
    void syncB()
    {
        SyncNotifier& sync = scope.read(syncProvider);
        sync.smartSync();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !sync.isBusy() && sync.state().status != SyncStatus::syncing; }, 30000));
        EXPECT_EQ(sync.state().status, SyncStatus::success);
    }
    // Compares whole titles among the rows shown at this moment, so callers poll it while the list
    // refreshes.
    [[nodiscard]] bool listShows(const QString& name) const
    {
        const QList<FolderPlanTaskVo> rows = list->shownRows();
        return std::any_of(rows.begin(), rows.end(), [&](const FolderPlanTaskVo& r) { return r.title == name; });
    }
    // Searches the top level only; a folder inside another one would not be found.
    [[nodiscard]] bool treeShows(const QString& name) const
    {
        const QList<const TreeNode*>& nodes = tree->topLevel()->shownFolders();
        return std::any_of(nodes.begin(), nodes.end(), [&](const TreeNode* n) { return n->item().title == name; });
    }

    // Destroyed last, after the window, the scope and both devices, which were built on it.
    test::FakeService fake;
    std::string userId;
    std::unique_ptr<test::SyncDevice> a;
    std::unique_ptr<test::SyncDevice> b;
    platform::ProviderScope scope;
    QWidget window;
    // Both widgets are children of the window, which deletes them; these pointers own nothing.
    FolderTreePanel* tree = nullptr;
    NoteListView* list = nullptr;
};

TEST_F(NotesFollowADownload, AFolderMadeAndRenamedOnAnotherDeviceShowsAfterTheNextSync)
{
    writeOnA(u"F"_s, u"另一台设备的文件夹"_s);
    syncB();
    EXPECT_TRUE(QTest::qWaitFor([&] { return listShows(u"另一台设备的文件夹"_s); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return treeShows(u"另一台设备的文件夹"_s); }, 30000));

    // The id stays the same, so this tests an update of a row that B already shows, not the
    // arrival of a second folder.
    writeOnA(u"F"_s, u"改过的名字"_s);
    syncB();
    // One wait for both conditions, so the list and the tree must show the new name at the same
    // moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listShows(u"改过的名字"_s) && treeShows(u"改过的名字"_s); }, 30000));
    EXPECT_EQ(b->manager().getPendingCount(), 0) << "a pure download sends nothing back";
}

} // namespace
} // namespace bw
