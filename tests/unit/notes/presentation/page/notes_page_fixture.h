/*
 * Builds the real notes page over a temporary database and swaps its visible pieces for plain
 * widgets that write what they receive into a PageRecord. A test calls the actions stored there as
 * if the user had clicked, then reads the record and the page's state. SetUp installs the
 * overrides and the rows before a test calls makePage, because the page reads both through the
 * scope.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/presentation/page/desktop_notes_page.h"
#include "platform/state/provider_scope.h"
#include "tests/support/ids_of.h"
#include "tests/support/notes/notes_rows.h"
#include "tests/support/notes/notes_state_fixture.h"

namespace bw::test {

// What the page handed its pieces and asked of the screen.
struct PageRecord
{
    std::optional<NotesTreeActions> tree;
    // Holds the folder given at each build and each later one, in order, so the last entry is what
    // the tree shows now.
    QList<std::optional<QString>> treeFolders;
    int treesBuilt = 0;
    std::optional<NotesListActions> list;
    // Only the latest folder is kept, whether it came with a new list or an update.
    NotesListFolder listFolder;
    int listsBuilt = 0;
    QList<NotesEditorArgs> editors;
    // Questions still waiting for an answer; answering one removes it.
    QList<std::function<void(std::optional<NoteType>)>> typeQuestions;
    QList<std::pair<std::optional<QString>, int>> aiDialogs;
    QList<bool> editing;
    QList<std::function<void()>> registered;

    // Answers the last open type question.
    void answerType(std::optional<NoteType> type)
    {
        ASSERT_FALSE(typeQuestions.isEmpty());
        // The callback leaves the list before it runs, so a question it asks in turn is not mixed
        // up with this one.
        typeQuestions.takeLast()(type);
    }
};

// The notes page over the real holders of user u1 on a temporary database,
// with recording pieces in place of the tree, the list, the editor and the
// dialogs. Folders: A (top) holds B; C is another top folder.
class NotesPageTest : public NotesStateTest
{
protected:
    void SetUp() override
    {
        NotesStateTest::SetUp();
        m_scope.overrideWithValue<AuthNotifier>(authProvider, m_auth);
        m_scope.overrideWithValue<NoteRepository>(noteRepositoryProvider, m_repository);
        m_scope.overrideWithValue(notesDataVersionProvider, m_version);
        insertFolder({.id = "A"});
        // The ancestors are a JSON array of ids stored as text, and levels count from 1 at the
        // top.
        insertFolder({.id = "B", .parentId = "A", .ancestors = R"(["A"])", .level = 2});
        insertFolder({.id = "C", .createTime = 2000});
    }
    void TearDown() override
    {
        // The page has no parent to delete it and uses the scope and the record, so it goes before
        // them. Deleting null is harmless when a test made no page.
        delete m_page;
        NotesStateTest::TearDown();
    }

    [[nodiscard]] NotesPageParts recordingParts()
    {
        // Starts from the real parts, so a part that is not replaced below keeps its normal
        // behaviour.
        NotesPageParts parts = notesPageParts();
        parts.makeTree = [this](std::optional<QString> id, NotesTreeActions actions, QWidget* parent) {
            m_record.tree = std::move(actions);
            m_record.treeFolders << id;
            ++m_record.treesBuilt;
            return new QWidget(parent);
        };
        parts.setTreeFolder = [this](QWidget*, std::optional<QString> id) { m_record.treeFolders << id; };
        parts.makeList = [this](const NotesListFolder& folder, NotesListActions actions, QWidget* parent) {
            m_record.list = std::move(actions);
            m_record.listFolder = folder;
            ++m_record.listsBuilt;
            return new QWidget(parent);
        };
        parts.setListFolder = [this](QWidget*, const NotesListFolder& folder) { m_record.listFolder = folder; };
        parts.makeEditor = [this](NotesEditorArgs args, QWidget* parent) {
            m_record.editors << args;
            auto* editor = new QWidget(parent);
            // The name lets a test search for the widget after the page has dropped its pointer.
            editor->setObjectName(QStringLiteral("recordedEditor"));
            return editor;
        };
        parts.chooseNoteType = [this](QWidget*, std::function<void(std::optional<NoteType>)> done) {
            m_record.typeQuestions << std::move(done);
        };
        parts.openAiGenerate = [this](QWidget*, std::function<void()>, std::optional<QString> id, int level) {
            m_record.aiDialogs << std::pair{id, level};
        };
        return parts;
    }

    // The default width is enough for the tree to be shown at its wider size.
    void makePage(int width = 1280, int height = 820)
    {
        m_page = new DesktopNotesPage(
            m_scope, [this](std::function<void()> create) { m_record.registered << std::move(create); }, [] {},
            [this](bool open) { m_record.editing << open; }, nullptr, recordingParts());
        m_page->resize(width, height);
        m_page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_page));
    }

    [[nodiscard]] DesktopNotesPageState& state() const { return m_page->state(); }
    [[nodiscard]] QStringList crumbIds() const { return test::idsOf(state().crumbs()); }
    // Waits for the state to settle on the expected crumbs.
    [[nodiscard]] bool crumbsBecome(const QStringList& ids) const
    {
        // Returns as soon as the crumbs match, even at once, so it cannot prove that a change
        // stayed away.
        return QTest::qWaitFor([&] { return crumbIds() == ids; }, 30000);
    }

    // Declared before the scope and therefore destroyed after it.
    std::shared_ptr<TestAuth> m_auth = std::make_shared<TestAuth>(QStringLiteral("u1"));
    platform::ProviderScope m_scope;
    PageRecord m_record;
    DesktopNotesPage* m_page = nullptr;
};

} // namespace bw::test
