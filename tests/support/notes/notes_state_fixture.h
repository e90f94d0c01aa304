/*
 * Lets tests of the notes state run the real local repository while controlling when its calls
 * proceed and who is signed in. NotesStateTest owns a HookedNoteRepository around
 * localNoteRepository; each operation overridden there passes through run, which calls the test's
 * hook before the inner repository. Work happens on the worker pool and answers arrive through
 * callbacks, so awaitValue and awaitDone keep the event loop turning until they come. A hook that
 * holds a call must let it go before TearDown, which waits for the pool.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/data/note_repository_impl.h"
#include "platform/state/worker_pool.h"
#include "tests/support/gate.h"
#include "tests/support/local_database_test.h"

namespace bw::test {

// The real repository, with a hook that runs on the worker before each call
// (by operation name): a test holds a call there, or throws from it.
class HookedNoteRepository final : public NoteRepository
{
public:
    using Hook = std::function<void(const char* operation)>;

    explicit HookedNoteRepository(std::shared_ptr<NoteRepository> inner)
        : m_inner(std::move(inner))
    {
    }

    // An empty function removes the hook. A call that has already copied the old hook still runs
    // it.
    void setHook(Hook hook)
    {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    template <typename Fn>
    auto run(const char* operation, Fn fn)
    {
        // The hook is copied under the lock and called outside it, so a hook that blocks one
        // operation holds up neither setHook nor operations on other threads.
        Hook hook;
        {
            std::scoped_lock lock(m_mutex);
            hook = m_hook;
        }
        // If the hook throws, fn is not reached: the caller sees the exception and the database
        // stays untouched by this call.
        if (hook)
            hook(operation);
        // Returning the call directly also works when fn returns void, as for saveFolder.
        return fn();
    }

public:
    QList<Folder> allFolders(const QString& u) override
    {
        return run("allFolders", [&] { return m_inner->allFolders(u); });
    }
    QList<Folder> topLevelFolders(const QString& u) override
    {
        return run("topLevelFolders", [&] { return m_inner->topLevelFolders(u); });
    }
    std::optional<Folder> folderById(const QString& u, const QString& id) override
    {
        return run("folderById", [&] { return m_inner->folderById(u, id); });
    }
    QList<Folder> foldersByIds(const QString& u, const QStringList& ids) override
    {
        return run("foldersByIds", [&] { return m_inner->foldersByIds(u, ids); });
    }
    // childKeys, childrenByIds and firstChildKeys are not overridden in this class, so calls to
    // them run NoteRepository's own versions on this object, not those of m_inner.
    QList<FolderPlanTaskVo> childrenWithPlanTask(const QString& u, const QString& parentId) override
    {
        return run("childrenWithPlanTask", [&] { return m_inner->childrenWithPlanTask(u, parentId); });
    }
    void saveFolder(const QString& u, const Folder& f) override
    {
        run("saveFolder", [&] { m_inner->saveFolder(u, f); });
    }
    FolderBatchResult batchDeleteFolders(const QString& u, const QStringList& ids) override
    {
        return run("batchDeleteFolders", [&] { return m_inner->batchDeleteFolders(u, ids); });
    }
    FolderBatchResult batchMoveFolders(const QString& u, const QStringList& ids,
                                       const std::optional<QString>& target) override
    {
        return run("batchMoveFolders", [&] { return m_inner->batchMoveFolders(u, ids, target); });
    }
    QList<NoteCard> cardsByFolderId(const QString& u, const QString& noteId) override
    {
        return run("cardsByFolderId", [&] { return m_inner->cardsByFolderId(u, noteId); });
    }
    void saveNewCards(const QString& u, const QString& noteId, const std::vector<CardInput>& cards, qint64 time,
                      bool ai, CardSend send) override
    {
        run("saveNewCards", [&] { m_inner->saveNewCards(u, noteId, cards, time, ai, send); });
    }
    void updateNoteCards(const QString& u, const QString& noteId, const std::vector<CardInput>& cards,
                         const QList<NoteCard>& stored, qint64 time, CardSend send) override
    {
        run("updateNoteCards", [&] { m_inner->updateNoteCards(u, noteId, cards, stored, time, send); });
    }

private:
    std::shared_ptr<NoteRepository> m_inner;
    std::mutex m_mutex;
    Hook m_hook; // guarded by m_mutex
};

// A sign-in state the test sets itself.
class TestAuth final : public AuthNotifier
{
public:
    // Starts as a guest that already has a user id; signInAs later moves it to authenticated, with
    // the same or another id.
    explicit TestAuth(const QString& userId)
        : AuthNotifier(AuthState::guest(user(userId)))
    {
    }
    void signInAs(const QString& userId) { setState(AuthState::authenticated(user(userId))); }

private:
    // Static because the constructor calls it while the base class is still being built.
    static User user(const QString& id)
    {
        User u;
        u.id = id;
        return u;
    }
};

// Starts an operation that answers through a callback and waits for the answer.
template <typename T, typename Start>
T awaitValue(Start start)
{
    // The optional tells "no answer yet" from an answer that equals T{}, such as an empty list or
    // false.
    std::optional<T> out;
    start([&out](T value) { out = std::move(value); });
    // qWaitFor processes events while it waits, which lets callbacks queued to this thread run; a
    // plain blocking wait would not. After 30 seconds without an answer the test is marked failed
    // but goes on, and the caller gets T{}, so T must be default constructible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 30000));
    return out.value_or(T{});
}

// The counterpart of awaitValue for callbacks that carry no value.
template <typename Start>
void awaitDone(Start start)
{
    bool done = false;
    start([&done] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
}

// The local road of the notes data over a temporary database; the service
// stays out (the gates are closed).
inline std::shared_ptr<NoteRepository> localNoteRepository()
{
    // Both servers get a null service and this gate, which answers false whenever asked.
    auto closed = [] { return false; };
    return std::make_shared<NoteRepositoryImpl>(
        std::make_shared<FolderServer>(nullptr, closed),
        std::make_shared<NoteCardServer>(
            nullptr, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, closed));
}

class NotesStateTest : public LocalDatabaseTest
{
protected:
    void TearDown() override
    {
        // Cleared first, so operations that start from now on no longer call into the test's hook.
        m_repository->setHook({});
        // Queued work may still use the database, so it has to finish before the base class tears
        // that down.
        platform::workerPool().waitForDone();
        LocalDatabaseTest::TearDown();
    }

    // Member initialisers run when the fixture is constructed, before SetUp, so the repository
    // object exists before the base class's SetUp has run.
    std::shared_ptr<HookedNoteRepository> m_repository = std::make_shared<HookedNoteRepository>(localNoteRepository());
    std::shared_ptr<NotesDataVersion> m_version = std::make_shared<NotesDataVersion>(0);
};

} // namespace bw::test
