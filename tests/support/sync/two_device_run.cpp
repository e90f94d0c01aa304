/*
 * Drives two devices through seeded random writes and synchronisations against one fake service,
 * then compares what the two databases and the service hold. A write goes through the
 * application's own data classes and is noted in m_written beside it, so the final checks have a
 * record that does not come from the databases under test. go() sets the order: plans, random
 * rounds, the crossed move, quiescence, checks. The database and storage calls name no device, so
 * a device must be activated before its rows are read or written. Choices are drawn from one
 * generator, which makes the order of the draws part of what a seed means.
 */
#include "tests/support/sync/two_device_run.h"

#include "tests/support/sync/sync_device.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/notes/data/folder_dao.h"
#include "app/features/notes/data/folder_server.h"
#include "app/features/notes/data/note_card_server.h"
#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/notes/domain/note_elsewhere.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/domain/review_plan.h"
#include "app/features/review/domain/review_task.h"
#include "app/features/sync/application/sync_manager.h"
#include "app/features/sync/check/sync_strategy_service.h"
#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"

namespace bw::test {

namespace {

using namespace Qt::StringLiterals;
using platform::Json;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
std::string ss(const QString& s)
{
    return s.toStdString();
}

// Faults with this pattern meet the incremental exchange and leave other sync paths alone.
const char* const syncPath = "/api/sync/incremental";
// The last group is optional: "/api/cards" and "/api/cards/x" both match, while the sync paths do
// not.
const char* const directWritePaths = "/api/(folders|cards|review)(/.*)?";

// What each device wrote, for the end-state oracle.
struct Written
{
    // One value is kept per device because writes made apart may be settled in favour of either.
    std::map<std::string, std::map<std::string, std::string>> last; // "type/id/field" -> device -> value
    std::map<std::string, std::set<std::string>> all;               // "type/id/field" -> values
    std::set<std::string> deletedItems;                             // notes and folders
    std::set<std::string> notes;                                    // every note created
    std::set<std::string> reviewLogs;

    // A second write by the same device replaces its value in last but is added beside the first
    // in all.
    void note(const std::string& key, const std::string& device, const std::string& value)
    {
        last[key][device] = value;
        all[key].insert(value);
    }
};

// The user id is the one bound value, so the statement needs exactly one placeholder. It runs on
// the device that is active at the time.
platform::Rows rowsOf(const QString& sql, const QString& userId)
{
    return DatabaseService::rawQuery(sql, {platform::jsonText(userId)});
}

// The query must select a non-null text column named id, or at() or get() throws. Row order is
// kept, so a sorted query gives a sorted list.
std::vector<std::string> idsOf(const platform::Rows& rows)
{
    std::vector<std::string> out;
    for (const Json& r : rows)
        out.push_back(r.at("id").get<std::string>());
    return out;
}

// Holds the state of a single run: service, devices, generator, record of writes and outcome all
// build up as go() proceeds, so an object serves for one call.
class Run
{
public:
    Run(std::uint32_t seed, const TwoDeviceOptions& options)
        : m_rng(seed)
        , m_options(options)
    {
        // Must come before the devices are made: both are given this id, which is what makes them
        // two devices of one account.
        m_fake.withState([&](FakeServiceState& s) { m_userId = s.userForPhone("13900000000").id; });
        const DirectWrites direct = options.directWrites ? DirectWrites::on : DirectWrites::off;
        m_a = std::make_unique<SyncDevice>(m_fake, "A", m_userId, 0, direct);
        m_b = std::make_unique<SyncDevice>(m_fake, "B", m_userId, 0, direct);
    }

    // The devices were built on m_fake, so they go while it still exists, A before B.
    ~Run()
    {
        m_a.reset();
        m_b.reset();
    }

    TwoDeviceOutcome go()
    {
        for (SyncDevice* d : {m_a.get(), m_b.get()}) {
            d->activate();
            // Done before the first write because createNote() gives its tasks a plan id built
            // from the user id, without looking the plan up.
            d->review().ensureSystemPlans(d->userId());
        }
        for (int round = 0; round < m_options.rounds; ++round) {
            for (SyncDevice* d : {m_a.get(), m_b.get()}) {
                d->activate();
                // May be 0, so a device also gets to synchronise with nothing new of its own. B
                // writes before it has fetched what A just sent, which is one source of conflicts.
                const int ops = pick(0, m_options.maxOpsPerRound);
                for (int i = 0; i < ops; ++i)
                    randomWrite(*d);
                // True three times in four. In the remaining case the writes stay unsent, pile up
                // with those of later rounds and meet newer changes from the other device.
                if (pick(0, 3) > 0)
                    syncWithFault(*d);
            }
        }
        // Placed after the random rounds so that no random write touches the four rows it builds.
        if (m_options.crossedMove)
            crossedMove();
        quiesce();
        // While changes are still travelling the sides may rightly differ, so a run that did not
        // settle reports that alone.
        if (m_outcome.failures.empty())
            check();
        return m_outcome;
    }

private:
    // Both bounds are included: pick(0, 3) > 0 holds for 1, 2 and 3. Adding, dropping or
    // reordering a call shifts the later choices of a seed. The standard leaves the distribution's
    // method open, so another standard library may give other numbers for the same seed.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    // The list must not be empty, since pick(0, -1) breaks the distribution's precondition. The
    // result refers into the list and lives no longer than it.
    template <typename T>
    const T& oneOf(const std::vector<T>& v)
    {
        return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
    }

    // Both devices share the counter, so no value occurs twice in a run: "A-1", "B-2", "A-3". The
    // final check can therefore tell from a value alone which write it came from.
    std::string marker(const SyncDevice& d) { return d.name() + "-" + std::to_string(++m_markers); }

    void fail(const std::string& what) { m_outcome.failures.push_back(what); }
    void trace(const std::string& what)
    {
        // The variable is tested here, after the caller has built the text; costly dumps need a
        // test of their own around them.
        if (qEnvironmentVariableIsSet("BW_SYNC_TRACE"))
            std::fprintf(stderr, "%s\n", what.c_str());
    }

    // --- the workload, through the real write paths

    std::vector<std::string> liveIds(SyncDevice& d, const char* sql)
    {
        return idsOf(rowsOf(QString::fromUtf8(sql), d.userId()));
    }
    // Folders and notes share one table and differ by type, 0 and 1. Sorting by id matters:
    // oneOf() picks by position, so an unsettled row order would change the run for the same seed.
    std::vector<std::string> liveFolders(SyncDevice& d)
    {
        return liveIds(d, "SELECT id FROM folders WHERE user_id = ? AND delete_time IS NULL AND type = 0 ORDER BY id");
    }
    std::vector<std::string> liveNotes(SyncDevice& d)
    {
        return liveIds(d, "SELECT id FROM folders WHERE user_id = ? AND delete_time IS NULL AND type = 1 ORDER BY id");
    }

    void randomWrite(SyncDevice& d)
    {
        // A direct write that fails, or lands without its answer: the journal keeps it for the exchange.
        if (m_options.directWrites && m_options.directWriteFaults && pick(0, 5) == 0)
            m_fake.addFault({.kind = pick(0, 1) == 0 ? FakeFault::Kind::fail : FakeFault::Kind::drop,
                             .pathPattern = directWritePaths});
        writeOnce(d);
        // One direct write at a time, in the order made: a run stays the same for its seed.
        SyncDevice::settle();
    }

    void writeOnce(SyncDevice& d)
    {
        ++m_outcome.writes;
        // Of the twelve values, 0 creates a folder, 1 a note, 2 and 3 rename, 4 edits a card, 5
        // moves and 6 deletes a note, 7 to 9 grade, 10 moves and 11 deletes a folder. Without
        // anything to work on, the choice turns into a creation: 7 with no notes makes a note, 10
        // with no folders makes a folder.
        const int op = pick(0, 11);
        if (op >= 10) {
            const std::vector<std::string> folders = liveFolders(d);
            if (folders.empty())
                return createFolder(d);
            return op == 10 ? moveFolder(d, oneOf(folders)) : deleteFolder(d, oneOf(folders));
        }
        const std::vector<std::string> notes = liveNotes(d);
        if (notes.empty() || op <= 1)
            return op == 0 ? createFolder(d) : createNote(d);
        switch (op) {
        case 2:
        case 3:
            return rename(d, oneOf(notes));
        case 4:
            return editCard(d, oneOf(notes));
        case 5:
            return move(d, oneOf(notes));
        case 6:
            return deleteNote(d, oneOf(notes));
        default:
            return grade(d, oneOf(notes));
        }
    }

    void createFolder(SyncDevice& d)
    {
        Folder f;
        f.id = qs(d.nextId("f"));
        f.userId = d.userId();
        f.folderName = qs(marker(d));
        d.folders().saveFolder(d.userId(), f);
        m_written.note("FOLDER/" + ss(*f.id) + "/name", d.name(), ss(f.folderName));
    }

    void createNote(SyncDevice& d)
    {
        const std::vector<std::string> folders = liveFolders(d);
        Folder n;
        n.id = qs(d.nextId("n"));
        n.userId = d.userId();
        n.type = ContentType::note;
        n.folderName = qs(marker(d));
        // With folders at hand, two notes in three go into one. With none, the test stops early
        // and no number is drawn.
        if (!folders.empty() && pick(0, 2) > 0) {
            const std::string parent = oneOf(folders);
            n.parentId = qs(parent);
            n.level = 2;
            n.ancestors = QStringList{qs(parent)};
        }
        d.folders().saveFolder(d.userId(), n);
        m_written.note("FOLDER/" + ss(*n.id) + "/name", d.name(), ss(n.folderName));
        m_written.notes.insert(ss(*n.id));

        const std::string answer = marker(d);
        // The input carries no card id, so the cards are read back afterwards to learn the ids
        // under which the answer is recorded.
        d.cards().saveNewCards(d.userId(), *n.id, {Json{{"cardType", "qa"}, {"title", "t"}, {"answer", answer}}},
                               QDateTime::currentMSecsSinceEpoch(), false);
        for (const NoteCard& c : d.cards().getCardsByFolderId(d.userId(), *n.id))
            m_written.note("CARD/" + ss(c.id.value_or(QString())) + "/answer", d.name(), answer);

        // grade() later finds this task through folderId, which holds the id of the note.
        ReviewTask t;
        t.id = qs(d.nextId("t"));
        t.userId = d.userId();
        t.planId = d.userId() + u"_plan_fsrs7_default"_s;
        t.folderId = *n.id;
        t.algorithmType = 1;
        t.nextReviewTime = QDateTime::currentMSecsSinceEpoch();
        t.createTime = QDateTime::currentMSecsSinceEpoch();
        t.updateTime = t.createTime;
        d.review().saveTask(d.userId(), t);
    }

    void rename(SyncDevice& d, const std::string& id)
    {
        // The row is read afresh and saved whole with just the name changed, so its parent and
        // ancestors go along as this device knows them. crossedMove() depends on that to send an
        // outdated path.
        std::optional<Folder> f = d.folders().getFolderById(d.userId(), qs(id));
        if (!f)
            return;
        f->folderName = qs(marker(d));
        d.folders().saveFolder(d.userId(), *f);
        m_written.note("FOLDER/" + id + "/name", d.name(), ss(f->folderName));
        trace(d.name() + " rename " + id + " -> " + ss(f->folderName));
    }

    void editCard(SyncDevice& d, const std::string& noteId)
    {
        const QList<NoteCard> stored = d.cards().getCardsByFolderId(d.userId(), qs(noteId));
        if (stored.isEmpty())
            return;
        std::vector<CardInput> inputs;
        const std::string answer = marker(d);
        // The update takes the note's full card list. With cards c1 and c2, c1 gets the new answer
        // and c2 repeats the one it has, so a single card changes in content.
        for (const NoteCard& c : stored)
            inputs.push_back(Json{{"id", ss(c.id.value_or(QString()))},
                                  {"cardType", "qa"},
                                  {"title", "t"},
                                  {"answer", c.id == stored.front().id ? answer : ss(c.answer)}});
        // The two handlers part ways on purpose: the first returns before the record is made, the
        // second falls through to it. m_written has to match what the database holds, or the
        // last-write check would judge by a value that was not stored.
        try {
            d.cards().updateNoteCards(d.userId(), qs(noteId), inputs, stored, QDateTime::currentMSecsSinceEpoch());
        } catch (const NoteDeletedException&) {
            return; // a download deleted the note: nothing was written
        } catch (const AppException&) {
            // the service refused the direct write: stored and journalled all the same
        }
        m_written.note("CARD/" + ss(stored.front().id.value_or(QString())) + "/answer", d.name(), answer);
    }

    void move(SyncDevice& d, const std::string& noteId)
    {
        const std::vector<std::string> folders = liveFolders(d);
        std::optional<QString> target;
        // With no folder to choose, or one time in four, the target stays empty, which moves the
        // note to the top level.
        if (!folders.empty() && pick(0, 3) > 0)
            target = qs(oneOf(folders));
        d.folders().batchMoveFolders(d.userId(), {qs(noteId)}, target);
        // The whole row travels: a move carries the name as this device has it.
        if (const std::optional<Folder> moved = d.folders().getFolderById(d.userId(), qs(noteId)))
            m_written.note("FOLDER/" + noteId + "/name", d.name(), ss(moved->folderName));
    }

    void deleteNote(SyncDevice& d, const std::string& noteId)
    {
        d.folders().batchDeleteFolders(d.userId(), {qs(noteId)});
        // From here check() wants the note live nowhere, so the deletion has to win over a rename
        // or move the other device makes without knowing of it.
        m_written.deletedItems.insert(noteId);
    }

    // Under another folder or at the top; a move into its own subtree is refused.
    void moveFolder(SyncDevice& d, const std::string& folderId)
    {
        // The folder to be moved is itself in this list, so oneOf() has something to pick. The
        // target can thus be the folder itself or one below it.
        const std::vector<std::string> folders = liveFolders(d);
        std::optional<QString> target;
        if (pick(0, 2) > 0)
            target = qs(oneOf(folders));
        moveFolder(d, folderId, target);
    }

    void moveFolder(SyncDevice& d, const std::string& folderId, const std::optional<QString>& target)
    {
        trace(d.name() + " move folder " + folderId + " -> " + ss(target.value_or(u"top"_s)));
        const FolderBatchResult result = d.folders().batchMoveFolders(d.userId(), {qs(folderId)}, target);
        // A missing count is taken as 0. When no row changed nothing travels, so no name may be
        // recorded as written.
        if (result.totalUpdated.value_or(0) == 0)
            return;
        // Every row of the subtree travels whole, with the names this device has.
        QList<Folder> moved = FolderDao::getDescendantFolders(d.userId(), qs(folderId));
        // The folder is added to its descendants, since its own row moves too.
        if (const std::optional<Folder> f = d.folders().getFolderById(d.userId(), qs(folderId)))
            moved.append(*f);
        for (const Folder& f : moved)
            m_written.note("FOLDER/" + ss(*f.id) + "/name", d.name(), ss(f.folderName));
    }

    // The folder with everything this device has below it.
    void deleteFolder(SyncDevice& d, const std::string& folderId)
    {
        trace(d.name() + " delete folder " + folderId);
        // What lies below it by the parent chain, not by stored paths: a row
        // that only a stale path puts there must survive.
        const platform::Rows below = DatabaseService::rawQuery(
            u"WITH RECURSIVE sub(id) AS (SELECT id FROM folders WHERE user_id = ?1 AND parent_id = ?2"
            u" UNION SELECT f.id FROM folders f JOIN sub ON f.parent_id = sub.id AND f.user_id = ?1)"
            u" SELECT id FROM sub"_s,
            {platform::jsonText(d.userId()), platform::jsonText(qs(folderId))});
        // For R holding F and F holding N, the query starts with F and reaches N through F; R is
        // not in the result and is added separately below. UNION drops repeated rows, so even a
        // loop of parents ends. The ids are read before the deletion, from the tree as this device
        // sees it at that moment.
        for (const std::string& id : idsOf(below))
            m_written.deletedItems.insert(id);
        d.folders().batchDeleteFolders(d.userId(), {qs(folderId)});
        m_written.deletedItems.insert(folderId);
    }

    // Makes a bare row, with no card or task even for a note. It is returned so that the caller
    // can hang the next row under it.
    Folder folderRow(SyncDevice& d, ContentType type, const std::optional<Folder>& parent)
    {
        Folder f;
        f.id = qs(d.nextId(type == ContentType::note ? "n" : "f"));
        f.userId = d.userId();
        f.type = type;
        f.folderName = qs(marker(d));
        if (parent) {
            f.parentId = parent->id;
            // The parent's path followed by the parent itself, outermost first: under R, F gets
            // {R}, and N under F gets {R, F}.
            f.ancestors = parent->ancestors.value_or(QStringList()) << *parent->id;
            f.level = parent->level + 1;
        }
        d.folders().saveFolder(d.userId(), f);
        m_written.note("FOLDER/" + ss(*f.id) + "/name", d.name(), ss(f.folderName));
        if (type == ContentType::note)
            m_written.notes.insert(ss(*f.id));
        return f;
    }

    // One device renames note N in folder F while the other moves F from R
    // to T; then one of them deletes R, which must leave N alone.
    void crossedMove()
    {
        // Drawing the roles lets either device take either part; the mover is whichever one the
        // renamer is not.
        SyncDevice& renamer = pick(0, 1) == 0 ? *m_a : *m_b;
        SyncDevice& mover = &renamer == m_a.get() ? *m_b : *m_a;
        renamer.activate();
        // Builds R > F > N with T beside them. Once F has gone to T, the parent chain of N is T >
        // F, yet a device that has not heard of the move still stores {R, F} as its path.
        const Folder r = folderRow(renamer, ContentType::folder, std::nullopt);
        const Folder t = folderRow(renamer, ContentType::folder, std::nullopt);
        const Folder f = folderRow(renamer, ContentType::folder, r);
        const Folder n = folderRow(renamer, ContentType::note, f);
        trace("crossed move: R " + ss(*r.id) + " T " + ss(*t.id) + " F " + ss(*f.id) + " N " + ss(*n.id));
        // The renamer sends the four rows up before the mover fetches them, so both start from the
        // same tree.
        syncOnce(renamer);
        syncOnce(mover);
        // The later write wins: a rename after the move sends the note's stale path up.
        const auto renameNote = [&] {
            // The mover may be the active device when this runs, so the renamer is activated
            // first.
            renamer.activate();
            rename(renamer, ss(*n.id));
        };
        const bool renameFirst = pick(0, 1) == 0;
        if (renameFirst)
            renameNote();
        mover.activate();
        moveFolder(mover, ss(*f.id), qs(ss(*t.id)));
        if (!renameFirst)
            renameNote();
        // Either may reach the service first.
        if (pick(0, 1) == 0) {
            syncOnce(mover);
            syncOnce(renamer);
        } else {
            syncOnce(renamer);
            syncOnce(mover);
            // The renamer's first exchange may have come before the move reached the service. This
            // one fetches it, so whichever device deletes R next has had the chance to learn that
            // F is no longer there.
            syncOnce(renamer);
        }
        SyncDevice& deleter = pick(0, 1) == 0 ? renamer : mover;
        deleter.activate();
        // By the parent chain N is not under R any more, so it does not enter deletedItems and
        // check() insists that it is still live.
        deleteFolder(deleter, ss(*r.id));
    }

    void grade(SyncDevice& d, const std::string& noteId)
    {
        // The note was chosen from the folder table, which says nothing of its task: that may be
        // absent or deleted on this device. Gradings are not entered in m_written; comparing tasks
        // and review logs between the sides covers them.
        const std::optional<ReviewTask> task = d.review().getTaskByFolderId(d.userId(), qs(noteId));
        if (!task || !task->id || task->deleteTime)
            return;
        try {
            d.review().completeTask(d.userId(), *task->id, pick(0, 5));
        } catch (const AppException&) {
            // a task whose plan is gone on this device: nothing graded
        }
    }

    // --- synchronisation with faults

    enum class Fault {
        // syncWithFault() casts pick(0, 9) to this type, so the values must run from 0 without
        // gaps. One added at the end is not drawn until that range grows, and the trace prints the
        // number, not the name.
        none,
        replyLost,
        error500Once,
        error500Always,
        unauthorised,
        fullSyncRequested,
        inFlightEdit,
        purgeDeleted,
        forgetDeletionRecords,
        staleTime
    };

    void syncWithFault(SyncDevice& d)
    {
        const Fault fault = m_options.faults ? static_cast<Fault>(pick(0, 9)) : Fault::none;
        switch (fault) {
        case Fault::none:
            break;
        case Fault::replyLost:
            // The upload lands but its answer does not arrive, so the device cannot know that its
            // changes were taken.
            m_fake.addFault({.kind = FakeFault::Kind::drop, .method = "POST", .pathPattern = syncPath});
            break;
        case Fault::error500Once:
            m_fake.addFault({.kind = FakeFault::Kind::fail, .method = "POST", .pathPattern = syncPath});
            break;
        case Fault::error500Always:
            // Wider than the two above: it matches any path below /api/sync/ and holds for four
            // requests.
            m_fake.addFault({.kind = FakeFault::Kind::status,
                             .method = "POST",
                             .pathPattern = "/api/sync/.*",
                             .status = 500,
                             .times = 4});
            break;
        case Fault::unauthorised:
            m_fake.withState([](FakeServiceState& s) { s.expireAccessTokens(); });
            break;
        case Fault::fullSyncRequested:
            m_fake.withState([&](FakeServiceState& s) { s.part<FakeSyncStore>().invalidateTokens(m_userId); });
            break;
        case Fault::inFlightEdit:
            // Makes one or two more writes on the same device while its upload is under way. They
            // are not part of what was sent, so finishing the exchange must not drop them from the
            // journal. The hook keeps a reference to d and draws from the shared generator.
            m_fake.addFault(
                {.kind = FakeFault::Kind::hook, .method = "POST", .pathPattern = syncPath, .action = [this, &d] {
                     for (int i = pick(1, 2); i > 0; --i)
                         randomWrite(d);
                 }});
            break;
        case Fault::purgeDeleted:
            purgeDeletedNotes();
            break;
        case Fault::forgetDeletionRecords:
            // Acts on d because go() has activated it; syncOnce() does so again only further down.
            // The next case relies on the same.
            DatabaseService::deleteRows(u"hard_delete_records"_s);
            break;
        case Fault::staleTime:
            StorageService().put(u"last_sync_time"_s, std::int64_t{1});
            break;
        }
        trace(d.name() + " sync, fault " + std::to_string(static_cast<int>(fault)));
        // A failed exchange is expected here and is merely traced. What counts is whether
        // quiesce() can still bring the sides together.
        const bool ok = syncOnce(d);
        trace(std::string(" -> ") + (ok ? "ok" : "failed"));
        // Tested here as well as in trace(), so that the service and the database are not read for
        // a dump nobody asked for.
        if (qEnvironmentVariableIsSet("BW_SYNC_TRACE")) {
            m_fake.withState([&](FakeServiceState& s) {
                for (const auto& [key, e] : s.part<FakeSyncStore>().account(m_userId).entities)
                    if (e.type == "FOLDER" || e.type == "TASK" || e.type == "CARD")
                        trace("   server " + key + " "
                              + e.data.value("folderName", e.data.value("answer", std::string())) + " seq "
                              + std::to_string(e.seq) + (e.deleted ? " deleted" : ""));
            });
            for (const Json& r : DatabaseService::rawQuery(u"SELECT entity_id, version, operation FROM sync_items"_s))
                trace("   pending " + r.dump());
            for (const Json& r : DatabaseService::rawQuery(u"SELECT id, folder_name, delete_time FROM folders"_s))
                trace("   local " + r.dump());
            for (const Json& r : DatabaseService::rawQuery(u"SELECT id, folder_id, delete_time FROM user_plan_task"_s))
                trace("   local task " + r.dump());
            for (const Json& r :
                 DatabaseService::rawQuery(u"SELECT id, folder_id, answer, delete_time FROM note_cards"_s))
                trace("   local card " + r.dump());
            trace("   token " + ss(StorageService().getText(u"last_sync_token"_s).value_or(QString())));
        }
        // A fault may go unmet, for instance when the exchange took another path. Left in place it
        // would strike the other device's turn, and a hook would still write on this one.
        m_fake.clearFaults();
    }

    // What the control layer does: strategy, cycle, fall-back to full.
    bool syncOnce(SyncDevice& d)
    {
        // Direct writes still under way finish before a different device can become active.
        SyncDevice::settle();
        d.activate();
        // Counts the attempt as a whole: an incremental exchange followed by a full one adds 1,
        // and so does a failure.
        ++m_outcome.cycles;
        try {
            SyncResponse r;
            if (SyncStrategyService().determineSyncStrategy(d.userId()).needFullSync) {
                r = d.manager().syncAll();
            } else {
                r = d.manager().sync();
                // The service may turn down an incremental exchange and ask for a full one, as
                // after its tokens are invalidated. Any other failure is returned as it is.
                if (!r.success && r.needFullSync)
                    r = d.manager().syncAll();
            }
            return r.success;
        } catch (const AppException&) {
            // An application error means a failed cycle, which the caller may repeat; exceptions
            // of other types pass through and end the run.
            return false;
        }
    }

    // The service removes deleted notes for good, with their cards and task.
    void purgeDeletedNotes()
    {
        m_fake.withState([&](FakeServiceState& s) {
            FakeSyncStore& store = s.part<FakeSyncStore>();
            std::vector<std::string> notes;
            // The ids are copied out before anything is purged, because entitiesOf() hands out
            // pointers to entities that purge() removes. The children below are gathered the same
            // way.
            for (const FakeSyncEntity* e : store.entitiesOf(m_userId, "FOLDER"))
                if (e->deleted && e->data.value("type", 0) == 1)
                    notes.push_back(e->id);
            for (const std::string& note : notes) {
                for (const char* type : {"CARD", "TASK"}) {
                    std::vector<std::string> children;
                    for (const FakeSyncEntity* e : store.entitiesOf(m_userId, type))
                        if (e->data.value("folderId", std::string()) == note)
                            children.push_back(e->id);
                    // Cards are passed under two names, "NOTE_CARD" and "CARD", whereas tasks and
                    // folders use one name for both arguments.
                    for (const std::string& child : children)
                        store.purge(m_userId, std::string(type) == "CARD" ? "NOTE_CARD" : "TASK", type, child,
                                    s.nowMs());
                }
                store.purge(m_userId, "FOLDER", "FOLDER", note, s.nowMs());
                // Remembered because a purged note leaves no entity behind that check() could find
                // live.
                m_purged.insert(note);
            }
        });
    }

    // quiesce() compares this number before and after a round to see whether the service took in
    // anything new.
    std::int64_t serverSeq()
    {
        std::int64_t seq = 0;
        m_fake.withState([&](FakeServiceState& s) { seq = s.part<FakeSyncStore>().account(m_userId).seq; });
        return seq;
    }

    void quiesce()
    {
        m_fake.clearFaults();
        constexpr int maxRounds = 8;
        // A round ends the wait when both exchanges succeeded, no journal rows are left and the
        // service's sequence did not move. If B sends a change after A's turn, the sequence goes
        // from, say, 40 to 41 and A has not seen it; the next round brings it to A, stays at 41
        // and ends the loop.
        for (int round = 0; round < maxRounds; ++round) {
            const std::int64_t before = serverSeq();
            bool allGood = true;
            // The call stands on the left of && so that B still synchronises after A has failed.
            for (SyncDevice* d : {m_a.get(), m_b.get()})
                allGood = syncOnce(*d) && allGood;
            qint64 pending = 0;
            for (SyncDevice* d : {m_a.get(), m_b.get()}) {
                d->activate();
                pending += d->manager().getPendingCount();
            }
            if (allGood && pending == 0 && serverSeq() == before)
                return;
        }
        fail("no quiescence after " + std::to_string(maxRounds) + " rounds");
    }

    // --- end state

    struct Side
    {
        std::map<std::string, Json> live; // "type/id" -> service shape
        std::set<std::string> deleted;    // "type/id"
        std::set<std::string> logs;       // review-log ids
    };

    Side localSide(SyncDevice& d)
    {
        d.activate();
        Side side;
        struct Table
        {
            const char* type;
            const char* table;
            std::function<Json(const Json&)> shape;
        };
        // Rows pass through the domain classes into the form the service stores, so both sides can
        // be compared field by field.
        const std::vector<Table> tables = {
            {"FOLDER", "folders", [](const Json& r) { return Folder::fromJson(r).toServerJson(); }},
            {"PLAN", "plans", [](const Json& r) { return ReviewPlan::fromJson(r).toServerJson(); }},
            {"TASK", "user_plan_task", [](const Json& r) { return ReviewTask::fromJson(r).toServerJson(); }},
            {"CARD", "note_cards", [](const Json& r) { return NoteCard::fromJson(r).toServerJson(); }},
        };
        for (const Table& t : tables) {
            for (const Json& row :
                 rowsOf(u"SELECT * FROM %1 WHERE user_id = ?"_s.arg(QString::fromUtf8(t.table)), d.userId())) {
                // Has to equal the keys of the service's entities, since compare() looks up the
                // keys of one side in the other.
                const std::string key = std::string(t.type) + "/" + row.at("id").get<std::string>();
                // A deleted row can stay in its table with delete_time set, so finding the row
                // does not mean the item is live.
                if (!row.at("delete_time").is_null())
                    side.deleted.insert(key);
                else
                    side.live[key] = comparable(t.shape(row));
            }
        }
        for (const std::string& id : idsOf(rowsOf(u"SELECT id FROM review_log WHERE user_id = ?"_s, d.userId())))
            side.logs.insert(id);
        return side;
    }

    Side serverSide()
    {
        Side side;
        m_fake.withState([&](FakeServiceState& s) {
            for (const auto& [key, e] : s.part<FakeSyncStore>().account(m_userId).entities) {
                if (e.type == "REVIEW_LOG") {
                    side.logs.insert(e.id);
                    continue;
                }
                // localSide() reads no table for this type, so keeping it would report it as live
                // on the service alone.
                if (e.type == "SCHEDULER_CONFIG")
                    continue;
                // A deletion can show on the entity or inside its data, and either is enough.
                // contains() goes first because reading a missing key from constant JSON is
                // undefined.
                if (e.deleted || (e.data.contains("deleteTime") && !e.data["deleteTime"].is_null()))
                    side.deleted.insert(key);
                else
                    side.live[key] = comparable(e.data);
            }
        });
        return side;
    }

    // The counts of a folder are kept by each device for itself.
    static Json comparable(Json shape)
    {
        // Works on a copy, so the stored data keeps its counts. Erasing an absent key does
        // nothing, which lets the other types pass through unchanged.
        shape.erase("noteAmount");
        shape.erase("childFolderAmount");
        return shape;
    }

    void compare(const Side& x, const Side& y, const std::string& names)
    {
        // Live items and log ids are compared, the deleted sets are not: after a purge one side
        // may have no trace of an item the other still marks as deleted.
        for (const auto& [key, shape] : x.live) {
            const auto it = y.live.find(key);
            if (it == y.live.end())
                fail(names + ": " + key + " live only on the first");
            else if (nlohmann::json(it->second) != nlohmann::json(shape)) // in any key order
                fail(names + ": " + key + " differs: " + shape.dump() + " vs " + it->second.dump());
        }
        // Shared keys were compared in the first loop, so presence is all that is left to test.
        for (const auto& [key, shape] : y.live)
            if (!x.live.contains(key))
                fail(names + ": " + key + " live only on the second");
        if (x.logs != y.logs)
            fail(names + ": review logs differ");
    }

    void check()
    {
        for (SyncDevice* d : {m_a.get(), m_b.get()}) {
            d->activate();
            if (const qint64 n = d->manager().getPendingCount(); n != 0)
                fail(d->name() + ": " + std::to_string(n) + " journal rows left");
        }
        const Side a = localSide(*m_a);
        const Side b = localSide(*m_b);
        const Side server = serverSide();
        // B is not compared with the service directly: if A equals both, they equal each other.
        compare(a, b, "A/B");
        compare(a, server, "A/service");

        // No deleted note or folder is live anywhere; a purged one is gone everywhere.
        for (const std::string& item : m_written.deletedItems)
            for (const Side* side : {&a, &b, &server})
                if (side->live.contains("FOLDER/" + item))
                    fail("deleted item " + item + " is live");
        // A note that no device deleted, alone or within a folder it lay in, is live everywhere.
        for (const std::string& note : m_written.notes) {
            // deletedItems follows the deleting device's own view. If A deletes a folder into
            // which B has moved a note and A has not heard of it, the note is not in the set and
            // must survive.
            if (m_written.deletedItems.contains(note) || m_purged.contains(note))
                continue;
            for (const Side* side : {&a, &b, &server})
                if (!side->live.contains("FOLDER/" + note))
                    fail("note " + note + " was deleted by no device but is not live");
        }
        // Every live value is the last one some device wrote.
        for (const auto& [key, byDevice] : m_written.last) {
            // "CARD/c1/answer" splits at its last slash into the entity "CARD/c1", which is a key
            // of live, and the field "answer".
            const std::size_t slash = key.rfind('/');
            const std::string entity = key.substr(0, slash);
            const std::string fieldName = key.substr(slash + 1);
            // Looking at A is enough, because compare() has already reported any difference from
            // the others. An entity that is not live holds no value to judge.
            const auto it = a.live.find(entity);
            if (it == a.live.end())
                continue;
            const char* jsonKey = fieldName == "name" ? "folderName" : "answer";
            const std::string value = it->second.value(jsonKey, std::string());
            // Either device's latest value will do, an older one will not. If A wrote A-3 and then
            // A-7 while B wrote B-5, the live value may be A-7 or B-5, but A-3 means that a newer
            // write was lost.
            const bool isLast = std::any_of(byDevice.begin(), byDevice.end(),
                                            [&](const auto& entry) { return entry.second == value; });
            if (!isLast)
                fail(entity + " holds " + value + ", not the last write of a device");
        }
    }

    // Declared ahead of the devices, which are built with a reference to it.
    FakeService m_fake;
    std::mt19937 m_rng;
    TwoDeviceOptions m_options;
    std::string m_userId;
    std::unique_ptr<SyncDevice> m_a;
    std::unique_ptr<SyncDevice> m_b;
    Written m_written;
    std::set<std::string> m_purged;
    int m_markers = 0;
    TwoDeviceOutcome m_outcome;
};

} // namespace

TwoDeviceOutcome runTwoDevices(std::uint32_t seed, const TwoDeviceOptions& options)
{
    // A new Run, with a service of its own, is made for the call; the outcome is returned by value
    // and outlives it.
    return Run(seed, options).go();
}

} // namespace bw::test
