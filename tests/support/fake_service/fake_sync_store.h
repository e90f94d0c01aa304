#pragma once

// The one store of the fake service's study data: per account, the latest
// state of every synchronised entity, a change counter (tokens are
// "tok-<user>-<seq>") and the feed of physical deletions. The sync exchanges
// and the direct writes (folders, cards, plans, tasks) both read and write it,
// under one rule for versions, times and conflicts, so a change made by either
// way reaches the other devices. Reach it with state.part<FakeSyncStore>().

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_service/fake_envelope.h"

namespace bw::test {

struct FakeSyncEntity
{
    std::string type;
    std::string id;
    Json data; // the service shape (an object)
    bool deleted = false;
    std::int64_t seq = 0; // change that last touched it
    std::int64_t updateTime = 0;
    std::string writer = {}; // the session that made that change; empty when seeded
    bool direct = false;     // that change came as a direct write
};

// One write of an entity, whichever way it came.
struct FakeEntityWrite
{
    std::string type;
    std::string id;
    Json data; // the whole new state; may be null for a deletion
    bool deletion = false;
    std::int64_t updateTime = 0; // when the change was made, for the conflict rule
    std::int64_t seenSeq = 0;    // the last change the writer had downloaded
    std::string writer = {};     // its session
    // A direct write moves no token: it is not concurrent with a change of
    // its own session, nor a later change of that session with it.
    bool direct = false;
};

struct FakeWriteVerdict
{
    bool taken = false;      // the write makes a new version
    bool conflict = false;   // another writer changed the entity since seenSeq, or it is deleted
    bool remoteWins = false; // the service's copy stays
};

struct FakeHardDelete
{
    std::string entityType;
    std::string entityId;
    std::int64_t hardDeleteTime = 0;
};

struct FakeSyncAccount
{
    std::int64_t seq = 0;
    std::int64_t oldestValidSeq = 0;                // tokens older than this ask for a full sync
    std::map<std::string, FakeSyncEntity> entities; // by "<type>/<id>"
    std::vector<FakeHardDelete> feed;               // ascending times
    int conflictCount = 0;
    // Per session, the change its last download reached: what a direct write
    // from there is judged against.
    std::map<std::string, std::int64_t> seenBySession;

    // A deletion always sticks; a deleted entity is never brought back by an
    // edit; a concurrent edit (one since seenSeq) loses to the later one, ties
    // to the service's copy; a repeat of what is held is no new change.
    [[nodiscard]] FakeWriteVerdict judge(const FakeEntityWrite& write) const;
    // judge, then the write when it is taken.
    FakeWriteVerdict write(const FakeEntityWrite& write);
    FakeWriteVerdict write(FakeEntityWrite&& write); // takes the data over
    [[nodiscard]] FakeSyncEntity* find(const std::string& type, const std::string& id);
    // Whether the entity was removed for good (it is on the feed).
    [[nodiscard]] bool purged(const std::string& type, const std::string& id) const;
};

struct FakeSyncStore
{
    std::map<std::string, FakeSyncAccount> accounts; // by user id
    bool omitResults = false;                        // answer without per-item results
    std::int64_t lastFeedTime = 0;

    FakeSyncAccount& account(const std::string& userId) { return accounts[userId]; }
    // Whether an account other than this one holds the entity.
    [[nodiscard]] bool heldByAnother(const std::string& userId, const std::string& type, const std::string& id) const;
    // Puts an entity in place as a new change of nobody's (test data).
    void seed(const std::string& userId, const std::string& type, const std::string& id, Json data);
    // Every held token of the account stops working: the next incremental
    // exchange is answered with a full-sync request.
    void invalidateTokens(const std::string& userId);
    // Removes the entity for good and publishes it on the feed, with the
    // strictly increasing time `now` or later.
    void purge(const std::string& userId, const std::string& feedType, const std::string& type, const std::string& id,
               std::int64_t now);
    // Removes a note for good with its cards and tasks, each published on the
    // feed under its own word ("FOLDER", "NOTE_CARD", "TASK"): devices do not
    // cascade a physical deletion themselves.
    void purgeNote(const std::string& userId, const std::string& noteId, std::int64_t now);
    // Live and deleted entities of a type, the shape as stored.
    [[nodiscard]] std::vector<const FakeSyncEntity*> entitiesOf(const std::string& userId, const std::string& type);
};

} // namespace bw::test
