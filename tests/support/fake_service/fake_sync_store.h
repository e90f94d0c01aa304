#pragma once

// The sync part of the fake service: per account, the latest state of every
// synchronised entity, a change counter (tokens are "tok-<user>-<seq>") and
// the feed of physical deletions. Reach it with state.part<FakeSyncStore>().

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
};

struct FakeSyncStore
{
    std::map<std::string, FakeSyncAccount> accounts; // by user id
    bool omitResults = false;                        // answer without per-item results
    std::int64_t lastFeedTime = 0;

    FakeSyncAccount& account(const std::string& userId) { return accounts[userId]; }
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
