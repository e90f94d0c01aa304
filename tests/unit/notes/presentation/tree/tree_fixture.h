/*
 * Puts a folder tree panel into a shown window and lets a test play everything around it. SetUp()
 * overrides the providers for the user, the repository, sync and review; add() writes rows
 * straight into the folders table, and makePanel() builds the panel and waits for its top level to
 * load. Requests the panel makes of its window are kept in m_ui with their callbacks, which the
 * test calls to answer them, while navigation is logged in m_opened. Rows the first load should
 * show must be added before makePanel().
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/journal/sync_trigger.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/presentation/tree/folder_tree_panel.h"
#include "app/features/notes/presentation/tree/tree_rows.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "tests/support/qt_printers.h"
#include "tests/support/shell/shell_fakes.h"
#include "tests/support/notes/notes_state_fixture.h"

namespace bw::test {

inline constexpr qint64 deviceNow = 1'600'000'000'000; // far from the real clock, so it is recognisable

// What the tree asked of its window, with the answers still to give.
struct TreeUiRecord
{
    QList<std::pair<TreeToastKind, QString>> toasts;
    std::vector<platform::MenuEntry> menuEntries;
    std::function<void(std::optional<QString>)> menuDone;
    QStringList questions; // "title|text"
    std::function<void(std::optional<bool>)> questionDone;
    QStringList nameRequests;        // "title|label|initial"
    NameAnswer nameAnswer;           // of the open naming dialog
    QList<NameOutcome> nameOutcomes; // how the tree ended each answer
    QList<Folder> moveTargets;
    int moveCount = 0;
    std::function<void(std::optional<Folder>)> moveConfirm;
    std::function<void()> moveClosed;
    std::function<void(const ReviewPlan&)> planChosen;
    std::function<void()> planManage;

    // Empty when there was no toast, so a comparison with the expected text fails instead of
    // reading an empty list.
    [[nodiscard]] QString lastToast() const { return toasts.isEmpty() ? QString() : toasts.back().second; }
};

// The folder tree over the real holders and repository of user u1 on a
// temporary database; the service stays out.
class TreePanelTest : public NotesStateTest
{
protected:
    void SetUp() override
    {
        NotesStateTest::SetUp();
        // Takes animation time out of the tests, and is set before any panel exists.
        platform::AnimationScale::setFactor(0);
        // The overrides come before the window is attached and a panel is built, so the first read
        // of each provider already meets them.
        m_scope.overrideWithValue(notesDataVersionProvider, m_version);
        m_scope.overrideWithValue(noteRepositoryProvider, std::shared_ptr<NoteRepository>(m_repository));
        m_scope.overrideWith(authProvider,
                             [](platform::Ref&) { return std::make_shared<TestAuth>(QStringLiteral("u1")); });
        m_scope.overrideWithValue(syncProvider, std::shared_ptr<SyncNotifier>(m_sync));
        // Triggered syncs land on the same fake that syncProvider gives, so a test finds both in
        // m_sync. The lambda holds its own shared pointer and does not depend on the fixture
        // staying alive.
        m_scope.overrideWithValue(syncTriggerProvider,
                                  std::make_shared<SyncTrigger>([sync = m_sync] { sync->smartSync(); }));
        // m_review is read at each call and not copied here, so a test that replaces it is seen by
        // later calls.
        m_scope.overrideWith(reviewTaskGatewayProvider, [this](platform::Ref&) {
            return std::make_shared<ReviewTaskGateway>(
                ReviewTaskGateway::Access{[] { return QStringLiteral("u1"); }, [this] { return m_review; }});
        });
        m_window = std::make_unique<QWidget>();
        m_window->resize(300, 900);
        new QVBoxLayout(m_window.get());
        // Without margins the panel can use the full 300 by 900 pixels.
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
        // Widgets below the window find the providers through it, as ProviderScope::of() does in
        // waitForLevel().
        m_scope.attachTo(m_window.get());
    }
    void TearDown() override
    {
        // The window takes the panel, its child, with it while the scope and the database still
        // exist. m_panel must not be used after this.
        m_window.reset();
        // Objects left to deleteLater() are destroyed now, before the base class takes down what
        // they may refer to; no event loop follows that would do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NotesStateTest::TearDown();
    }

    // The hooks that ask something store their arguments and return at once, so a question stays
    // open until the test calls the stored callback. A second question of the same kind replaces
    // the first one's callback. The hooks hold this, so the panel may not outlive the fixture.
    TreePanelUi recordingUi()
    {
        TreePanelUi ui;
        ui.toast = [this](TreeToastKind kind, const QString& text) { m_ui.toasts.append({kind, text}); };
        ui.menu = [this](QPoint, std::vector<platform::MenuEntry> entries,
                         std::function<void(std::optional<QString>)> done) {
            m_ui.menuEntries = std::move(entries);
            m_ui.menuDone = std::move(done);
        };
        ui.confirmDelete = [this](const QString& title, const QString& text,
                                  std::function<void(std::optional<bool>)> done) {
            m_ui.questions << title + u'|' + text;
            m_ui.questionDone = std::move(done);
        };
        ui.askName = [this](const QString& title, const QString& label, const QString& initial, NameAnswer answer) {
            m_ui.nameRequests << title + u'|' + label + u'|' + initial;
            m_ui.nameAnswer = std::move(answer);
        };
        ui.pickMoveTarget = [this](QList<Folder> targets, int count, std::function<void(std::optional<Folder>)> ok,
                                   std::function<void()> closed) {
            m_ui.moveTargets = std::move(targets);
            m_ui.moveCount = count;
            m_ui.moveConfirm = std::move(ok);
            m_ui.moveClosed = std::move(closed);
        };
        ui.pickPlan = [this](std::function<void(const ReviewPlan&)> chosen, std::function<void()> manage) {
            m_ui.planChosen = std::move(chosen);
            m_ui.planManage = std::move(manage);
        };
        // The clock stands still, so a time the tree takes from it can be compared exactly and
        // differs from the 1000 that add() uses by default.
        ui.nowMs = [] { return deviceNow; };
        return ui;
    }

    // The window owns the panel; m_panel merely points to it. A second call puts another panel
    // into the same layout and moves m_panel on. If the level does not load in time the test is
    // marked failed, but the panel is still returned, as the assertion leaves waitForLevel()
    // alone.
    FolderTreePanel& makePanel(std::optional<QString> currentFolderId = std::nullopt)
    {
        m_panel = new FolderTreePanel(
            std::move(currentFolderId),
            [this](std::optional<QString> id, QString name) {
                // Folder f1 named Work is logged as "f1|Work"; the root has no id and is logged as
                // "<root>|" and its name.
                m_opened << id.value_or(QStringLiteral("<root>")) + u'|' + name;
                if (m_onOpenFolder)
                    m_onOpenFolder(id, name);
            },
            [this](QString id) { m_opened << QStringLiteral("note|") + id; },
            [this] { m_opened << QStringLiteral("create"); },
            [this](std::optional<QString> id) {
                m_opened << QStringLiteral("createAt|") + id.value_or(QStringLiteral("<root>"));
            },
            recordingUi(), m_window.get());
        m_window->layout()->addWidget(m_panel);
        m_window->show();
        waitForLevel(m_panel->topLevel());
        return *m_panel;
    }
    FolderTreePanelState& state() { return m_panel->state(); }

    // A folder (or note) row named name under parent, with the stored
    // ancestors and level the real writes give.
    void add(const QString& id, const std::optional<QString>& parent, const QString& name,
             ContentType type = ContentType::folder, qint64 createTime = 1000)
    {
        QStringList ancestors;
        // A parent must be added before its children: for an unknown one value() gives an empty
        // list and the upper ancestors would be lost. With top, then mid in top, then leaf in mid,
        // leaf gets [top, mid] and level 3.
        if (parent)
            ancestors = m_ancestors.value(*parent) << *parent;
        // Kept for children added later. The map knows the rows written here, not what the tree
        // itself creates or moves.
        m_ancestors.insert(id, ancestors);
        // The user_id is the one TestAuth signs in with.
        nlohmann::ordered_json row{{"id", id.toStdString()},
                                   {"user_id", "u1"},
                                   {"folder_name", name.toStdString()},
                                   {"parent_id", parent ? nlohmann::ordered_json(parent->toStdString()) : nullptr},
                                   // top-level rows have no ancestors, as the application stores them
                                   {"ancestors",
                                    parent ? nlohmann::ordered_json(Folder::ancestorsText(ancestors).toStdString())
                                           : nlohmann::ordered_json(nullptr)},
                                   {"level", ancestors.size() + 1},
                                   {"type", index(type)},
                                   {"create_time", createTime},
                                   {"update_time", createTime}};
        DatabaseService::insert(QStringLiteral("folders"), row);
    }
    void addNote(const QString& id, const std::optional<QString>& parent, const QString& title)
    {
        add(id, parent, title, ContentType::note);
    }

    // The ASSERT macros return from this function alone, so after a failure the caller goes on
    // with the level not loaded.
    static void waitForLevel(TreeLevel* level)
    {
        ASSERT_NE(level, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [level] {
                const auto& state = platform::ProviderScope::of(level).read(folderListProvider(level->parentId()));
                return !state.state().isLoading();
            },
            30000));
        // The holder has finished, but work it queued for the widgets may still be pending; it
        // runs here before the test looks at rows.
        QCoreApplication::processEvents();
    }
    // The row of the item with this id anywhere in the shown tree, scrolled into sight.
    [[nodiscard]] TreeRowBase* rowOf(const QString& id) const { return m_panel->showRow(id); }
    // The folder with this id in any loaded level.
    [[nodiscard]] TreeNode* nodeOf(const QString& id) const { return nodeIn(m_panel->topLevel(), id); }
    // Searches depth first. A null level, as for a folder whose children were not loaded, ends
    // that branch, so folders below it are not found; neither are notes, as the walk goes over
    // folder nodes.
    [[nodiscard]] static TreeNode* nodeIn(const TreeLevel* level, const QString& id)
    {
        if (!level)
            return nullptr;
        for (const std::unique_ptr<TreeNode>& node : level->folderNodes()) {
            if (node->item().id == id)
                return node.get();
            if (TreeNode* below = nodeIn(node->childLevel(), id))
                return below;
        }
        return nullptr;
    }
    // ASSERT cannot be used in a function that returns a value, so a missing row is reported and
    // an empty item returned.
    [[nodiscard]] FolderPlanTaskVo itemOf(const QString& id) const
    {
        TreeRowBase* row = rowOf(id);
        EXPECT_NE(row, nullptr) << id.toStdString();
        return row ? row->item() : FolderPlanTaskVo{};
    }
    [[nodiscard]] static nlohmann::ordered_json folderRow(const QString& id)
    {
        // The qualifier is needed: the member rowOf(id) hides the free function that takes a table
        // and an id.
        return test::rowOf("folders", id.toStdString());
    }
    // Needs makePanel() first, as state() goes through m_panel. Returns at once if nothing is
    // under way, so the action must have been started before the call.
    void waitUntilIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !state().busy(); }, 30000));
    }

    // Declared before m_window, and so destroyed after it, which keeps the providers alive for the
    // widgets even if TearDown() did not run.
    platform::ProviderScope m_scope;
    std::shared_ptr<ScriptedSync> m_sync = std::make_shared<ScriptedSync>();
    // Built without its two collaborators, and canSync answers false to keep it from syncing.
    std::shared_ptr<ReviewRepositoryImpl> m_review = std::make_shared<ReviewRepositoryImpl>(
        nullptr, nullptr, ReviewRepositoryOptions{.canSync = [] { return false; }});
    std::unique_ptr<QWidget> m_window;
    FolderTreePanel* m_panel = nullptr;
    TreeUiRecord m_ui;
    QStringList m_opened;
    std::function<void(std::optional<QString>, QString)> m_onOpenFolder; // also told of opened folders
    QHash<QString, QStringList> m_ancestors;
};

} // namespace bw::test
