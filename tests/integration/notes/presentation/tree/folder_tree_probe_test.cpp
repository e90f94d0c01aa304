/*
 * Works the folder tree by drag and by context menu, and compares the stored rows with the toasts
 * and the tree. SetUp joins a repository to the loopback service; a test then fills the database
 * and builds the panel with makeRealPanel, which waits for the top level to load. The m_online
 * switch decides whether changes may be sent: the drag test turns it off and reads the sync
 * journal, while the delete test leaves it on and counts the requests.
 */
#include <atomic>
#include <memory>

#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include "app/features/notes/data/folder_api_service.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_api_service.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/network/signed_in_client.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/unit/notes/presentation/tree/tree_fixture.h"
#include "tests/support/notes/notes_rows.h"
#include "tests/support/toast_text.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// The tree with the window's own menus, dialogs and toasts, over a real
// database whose folder writes go to the loopback fake service when allowed.
class FolderTreeProbeTest : public test::TreePanelTest
{
protected:
    void SetUp() override
    {
        const QString base = QString::fromStdString(m_fake.baseUrl());
        auto client = test::signedInClient(m_fake, "13800000000");
        // Reads the flag at each call and does not copy it, so a test can still go offline after
        // SetUp has built the servers.
        auto online = [this] { return m_online.load(); };
        m_repository = std::make_shared<test::HookedNoteRepository>(std::make_shared<NoteRepositoryImpl>(
            std::make_shared<FolderServer>(std::make_shared<FolderApiService>(client, base), online),
            std::make_shared<NoteCardServer>(
                std::make_shared<NoteCardApiService>(client, base),
                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, online)));
        // m_repository is set before the base SetUp runs, and m_window is used only after it.
        test::TreePanelTest::SetUp();
        m_window->resize(300, 700);
    }
    void TearDown() override
    {
        ToastUtils::hideLoading();
        test::TreePanelTest::TearDown();
    }

    // The panel with the real layers of its window.
    FolderTreePanel& makeRealPanel(std::optional<QString> currentFolderId)
    {
        m_panel = new FolderTreePanel(
            std::move(currentFolderId),
            [this](std::optional<QString> id, QString name) { m_opened << id.value_or(u"<root>"_s) + u'|' + name; },
            [](QString) {}, [] {}, [](std::optional<QString>) {}, m_window.get());
        m_window->layout()->addWidget(m_panel);
        m_window->show();
        // The rows exist only after the level has loaded, so the test's data must be in the
        // database before this call.
        waitForLevel(m_panel->topLevel());
        return *m_panel;
    }
    // Gives the position of the entry with this key, or -1 if there is none.
    static int menuIndexOf(const std::vector<platform::MenuEntry>& entries, const QString& key)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key == key)
                return int(i);
        return -1;
    }

    test::FakeService m_fake;
    std::atomic<bool> m_online = true;
};

TEST_F(FolderTreeProbeTest, ANoteDraggedOntoAFolderMovesWithItsJournalRow)
{
    m_online = false; // the change waits in the journal for the next sync
    add(u"dest"_s, std::nullopt, u"目标"_s);
    add(u"sub"_s, u"dest"_s, u"子目录"_s);
    add(u"src"_s, std::nullopt, u"来源"_s);
    addNote(u"note"_s, u"src"_s, u"要移动的笔记"_s);
    makeRealPanel(std::nullopt);
    // Both folders are opened because the dragged note and the target row lie one level down, and
    // their rows are needed below.
    for (const QString& id : {u"src"_s, u"dest"_s})
        state().toggleExpand(id);
    waitForLevel(nodeOf(u"src"_s)->childLevel());
    waitForLevel(nodeOf(u"dest"_s)->childLevel());

    std::unique_ptr<QMimeData> mime(mimeDataFor(state().createDragData(itemOf(u"note"_s))));
    QWidget* target = rowOf(u"sub"_s);
    QDragEnterEvent enter(QPoint(40, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(40, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);

    ASSERT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已移动 1 个项目到「子目录」"_s; }, 30000));
    const auto row = folderRow(u"note"_s);
    EXPECT_EQ(row["parent_id"], "sub");
    // The path is rebuilt from the target: dest, then sub, then the note itself, which makes two
    // ancestors and level 3.
    EXPECT_EQ(row["ancestors"], R"(["dest","sub"])");
    EXPECT_EQ(row["level"], 3);
    const auto journal = DatabaseService::query(u"sync_items"_s,
                                                {.where = u"entity_id = ?"_s, .whereArgs = {std::string("note")}});
    // One move leaves one journal row. Its type is FOLDER although a note was moved, as notes are
    // stored in the folders table.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["entity_type"], "FOLDER");
    EXPECT_EQ(journal[0]["operation"], "UPDATE");
    // The tree shows the note in its new place once the levels reload.
    ASSERT_TRUE(QTest::qWaitFor([this] { return nodeOf(u"src"_s)->childLevel()->noteRows().empty(); }, 30000));
}

// Deletes top while the panel's current folder is inner, inside it. Notes, cards and plan tasks
// lie at both depths, and keep stands outside as the control.
TEST_F(FolderTreeProbeTest, AFolderDeletedFromItsMenuTakesItsSubtree)
{
    add(u"top"_s, std::nullopt, u"要删除的"_s);
    add(u"inner"_s, u"top"_s, u"里层"_s);
    addNote(u"n1"_s, u"top"_s, u"笔记一"_s);
    addNote(u"n2"_s, u"inner"_s, u"笔记二"_s);
    add(u"keep"_s, std::nullopt, u"留下"_s);
    test::insertCard("c1", "n1", "question", 1000);
    test::insertCard("c2", "n2", "question", 1000);
    test::insertTask("t1", "n1", "p1");
    test::insertTask("t2", "n2", "p1");
    makeRealPanel(u"inner"_s);

    platform::OverlayHost& host = platform::OverlayHost::of(m_panel);
    TreeRowBase* row = rowOf(u"top"_s);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(60, 10), row->mapToGlobal(QPoint(60, 10)));
    QCoreApplication::sendEvent(row, &menu);
    // The menu must open while the event is handled, so the layer is counted without waiting.
    ASSERT_EQ(host.layerCount(), 1);
    // The index comes from the same entry list that the state offers, so the test does not depend
    // on where the delete entry stands.
    const int removeAt = menuIndexOf(FolderTreePanelState::folderMenuEntries(), u"delete"_s);
    const QPoint at = host.menuRowRect(removeAt).center();
    QWidget* layer = host.topContent()->parentWidget();
    // The row's rectangle is used in window coordinates, so the point is mapped into the layer to
    // find the widget there, and again into that widget for the click.
    QWidget* entry = layer->childAt(layer->mapFrom(m_window.get(), at));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->mapFrom(m_window.get(), at));
    ASSERT_TRUE(QTest::qWaitFor(
        [&host] { return host.topContent() && host.topContent()->objectName() == u"confirmDialog"_s; }, 30000));
    auto* confirm = host.topContent()->findChild<QPushButton*>(u"confirmAccept"_s);
    ASSERT_NE(confirm, nullptr);
    confirm->click();

    ASSERT_TRUE(QTest::qWaitFor([] { return test::toastText() == u"已删除「要删除的」"_s; }, 30000));
    for (const char* table : {"folders", "note_cards", "user_plan_task"}) {
        for (const auto& r : DatabaseService::query(QString::fromUtf8(table))) {
            const std::string id = r["id"].get<std::string>();
            SCOPED_TRACE(std::string(table) + " " + id);
            // Goes through every row of the three tables: delete_time may be null for keep alone,
            // so a note, card or task missed by the deletion fails here under its table and id.
            EXPECT_EQ(r["delete_time"].is_null(), id == "keep");
        }
    }
    EXPECT_EQ(m_opened, QStringList{u"<root>|我的笔记"_s}) << "the shown folder was inside";
    // The whole subtree goes to the service as one batch request, not as one per folder or note.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_fake.requestCount("DELETE", "/api/folders/batch") == 1; }, 30000));
}

} // namespace
} // namespace bw
