/*
 * Decides whether an incoming write changes what an account holds, and stores it under a new
 * change number when it does. A write is first judged against the entity with the same type and
 * id, without touching the map, and only a taken one advances the account's counter. A deletion
 * leaves a marked entry behind, while a purge erases the entry and leaves a feed record. Feed
 * times come from one clock shared by the accounts.
 */
#include "tests/support/fake_service/fake_sync_store.h"

#include <algorithm>
#include <utility>

namespace bw::test {

namespace {

std::string keyOf(const std::string& type, const std::string& id)
{
    return type + "/" + id;
}

// The order of an object's keys carries no meaning.
bool sameState(const Json& a, const Json& b)
{
    // Converting to nlohmann::json sorts object keys at every depth, so {"a":1,"b":2} equals
    // {"b":2,"a":1}; array order still counts.
    return nlohmann::json(a) == nlohmann::json(b);
}

} // namespace

FakeWriteVerdict FakeSyncAccount::judge(const FakeEntityWrite& w) const
{
    const auto found = entities.find(keyOf(w.type, w.id));
    const FakeSyncEntity* held = found == entities.end() ? nullptr : &found->second;
    if (w.deletion) {
        // An unknown id without data counts as done; a repeated deletion (a
        // retry, or both devices deleting) is no new change.
        if ((!held && w.data.is_null())
            || (held && held->deleted && (w.data.is_null() || sameState(w.data, held->data))))
            return {};
        // Taken whatever seenSeq and updateTime say, and without reporting a conflict.
        return {.taken = true};
    }
    if (w.data.is_null())
        return {};
    if (!held)
        return {.taken = true};
    if (!held->deleted && sameState(held->data, w.data))
        return {}; // a retry of what the service already holds
    const bool ownWrite = (w.direct || held->direct) && held->writer == w.writer;
    // With held seq 7 and seenSeq 5 from another session, an updateTime equal to the held one
    // loses, while a later one is taken yet still reported as a conflict.
    const bool changedSince = held->seq > w.seenSeq && !ownWrite;
    FakeWriteVerdict v;
    v.remoteWins = held->deleted || (changedSince && w.updateTime <= held->updateTime);
    v.conflict = changedSince || held->deleted;
    v.taken = !v.remoteWins;
    return v;
}

FakeWriteVerdict FakeSyncAccount::write(const FakeEntityWrite& w)
{
    // The temporary copy selects the moving overload, where passing w itself would call this one
    // again; the caller's data stays intact.
    return write(FakeEntityWrite(w));
}

FakeWriteVerdict FakeSyncAccount::write(FakeEntityWrite&& w)
{
    // Judged before the entry is touched, because operator[] below inserts an empty entity for an
    // unknown key.
    const FakeWriteVerdict v = judge(w);
    if (!v.taken)
        return v;
    FakeSyncEntity& e = entities[keyOf(w.type, w.id)];
    e.type = w.type;
    e.id = w.id;
    // A deletion without data keeps the last state, which a repeated deletion is later compared
    // with.
    if (!w.data.is_null())
        e.data = std::move(w.data);
    e.deleted = w.deletion;
    e.seq = ++seq;
    e.updateTime = w.updateTime;
    e.writer = w.writer;
    e.direct = w.direct;
    return v;
}

FakeSyncEntity* FakeSyncAccount::find(const std::string& type, const std::string& id)
{
    const auto it = entities.find(keyOf(type, id));
    return it == entities.end() ? nullptr : &it->second;
}

bool FakeSyncAccount::purged(const std::string& type, const std::string& id) const
{
    const std::string word = type == "CARD" ? "NOTE_CARD" : type;
    return std::any_of(feed.begin(), feed.end(),
                       [&](const FakeHardDelete& r) { return r.entityType == word && r.entityId == id; });
}

bool FakeSyncStore::heldByAnother(const std::string& userId, const std::string& type, const std::string& id) const
{
    return std::any_of(accounts.begin(), accounts.end(), [&](const auto& entry) {
        return entry.first != userId && entry.second.entities.contains(keyOf(type, id));
    });
}

void FakeSyncStore::seed(const std::string& userId, const std::string& type, const std::string& id, Json data)
{
    FakeSyncAccount& a = account(userId);
    // Read before data is moved away below; a missing or non-integer updateTime gives 0.
    const std::int64_t time = data.value("updateTime", Json()).is_number_integer()
        ? data["updateTime"].get<std::int64_t>()
        : 0;
    a.entities[keyOf(type, id)] = FakeSyncEntity{type, id, std::move(data), false, ++a.seq, time, {}, false};
}

void FakeSyncStore::invalidateTokens(const std::string& userId)
{
    FakeSyncAccount& a = account(userId);
    // With seq at 12 this becomes 13, so even a token from the latest change is too old.
    a.oldestValidSeq = a.seq + 1;
}

void FakeSyncStore::purge(const std::string& userId, const std::string& feedType, const std::string& type,
                          const std::string& id, std::int64_t now)
{
    FakeSyncAccount& a = account(userId);
    a.entities.erase(keyOf(type, id));
    // If now is 1000 and the last record was also at 1000, this one gets 1001.
    lastFeedTime = std::max(now, lastFeedTime + 1);
    a.feed.push_back(FakeHardDelete{feedType, id, lastFeedTime});
}

void FakeSyncStore::purgeNote(const std::string& userId, const std::string& noteId, std::int64_t now)
{
    // Collected first, since purge erases from the map this loop walks.
    std::vector<std::pair<std::string, std::string>> children; // (type, id)
    for (const auto& [key, e] : account(userId).entities) {
        const auto note = e.data.find("folderId");
        if ((e.type == "CARD" || e.type == "TASK") && note != e.data.end() && *note == noteId)
            children.emplace_back(e.type, e.id);
    }
    for (const auto& [type, id] : children)
        purge(userId, type == "CARD" ? "NOTE_CARD" : "TASK", type, id, now);
    purge(userId, "FOLDER", "FOLDER", noteId, now);
}

std::vector<const FakeSyncEntity*> FakeSyncStore::entitiesOf(const std::string& userId, const std::string& type)
{
    std::vector<const FakeSyncEntity*> out;
    for (const auto& [key, e] : account(userId).entities)
        if (e.type == type)
            out.push_back(&e);
    return out;
}

} // namespace bw::test
