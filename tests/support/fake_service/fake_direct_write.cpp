/*
 * Collects the writes of one request and puts them into the caller's sync account together or not
 * at all. A handler builds the object, reads held states, queues new states or deletions with put
 * and remove, and calls commit last; nothing reaches the store before that. The time is taken once
 * at construction, so the writes of one request share it. The free functions check and stamp
 * payloads and form the refusal of a lost write.
 */
#include "tests/support/fake_service/fake_direct_write.h"

namespace bw::test {

FakeDirectWrites::FakeDirectWrites(FakeServiceState& state, const FakeRequest& request)
    : m_store(state.part<FakeSyncStore>())
    , m_request(request)
    , m_account(m_store.account(request.session->userId))
    , m_now(state.nowMs())
{
}

const Json* FakeDirectWrites::held(const std::string& type, const std::string& id)
{
    const FakeSyncEntity* e = m_account.find(type, id);
    return e ? &e->data : nullptr;
}

// Either the deletion mark or a non-null deleteTime counts; an unknown id gives false, so callers
// must still test held.
bool FakeDirectWrites::isDeleted(const std::string& type, const std::string& id)
{
    const FakeSyncEntity* e = m_account.find(type, id);
    return e && (e->deleted || !e->data.value("deleteTime", Json()).is_null());
}

bool FakeDirectWrites::heldByAnother(const std::string& type, const std::string& id) const
{
    return m_store.heldByAnother(m_request.session->userId, type, id);
}

void FakeDirectWrites::put(const std::string& type, const std::string& id, Json data)
{
    m_writes.push_back({.type = type, .id = id, .data = std::move(data), .deletion = false});
}

void FakeDirectWrites::remove(const std::string& type, const std::string& id, Json data)
{
    m_writes.push_back({.type = type, .id = id, .data = std::move(data), .deletion = true});
}

bool FakeDirectWrites::commit()
{
    // The change is made when it reaches the service; the writer has seen
    // what its last download reached.
    const auto seen = m_account.seenBySession.find(m_request.session->id);
    // Each write is judged against the store as it was before the batch. Writing starts only after
    // this loop, so a single loser leaves the store untouched. A session with no recorded download
    // gets seenSeq 0.
    for (FakeEntityWrite& w : m_writes) {
        w.updateTime = m_now;
        w.seenSeq = seen == m_account.seenBySession.end() ? 0 : seen->second;
        w.writer = m_request.session->id;
        w.direct = true;
        // What was removed for good is not brought back by an edit either.
        if (m_account.judge(w).remoteWins
            || (!w.deletion && !m_account.find(w.type, w.id) && m_account.purged(w.type, w.id)))
            return false;
    }
    for (const FakeEntityWrite& w : m_writes)
        m_account.write(w);
    m_writes.clear();
    return true;
}

Json ownedBy(Json item, const FakeRequest& request, std::int64_t now)
{
    item["userId"] = request.session->userId;
    if (!item.contains("updateTime") || item["updateTime"].is_null())
        item["updateTime"] = now;
    return item;
}

bool hasTextId(const Json& item)
{
    return item.is_object() && item.contains("id") && item["id"].is_string() && !item["id"].get<std::string>().empty();
}

FakeReply lostToAnotherChange()
{
    return envelopeError(409, "数据已被其他设备修改");
}

} // namespace bw::test
