#pragma once

// What the direct-write routes (folders, cards, plans, tasks) share: each
// write enters the one store as a change of the caller's session, judged as
// an uploaded item would be. A write that loses there is refused, so that its
// journal row stays for the synchronisation exchange, which hands the device
// the winner.

#include <string>
#include <vector>

#include "tests/support/fake_service/fake_service.h"
#include "tests/support/fake_service/fake_sync_store.h"

namespace bw::test {

class FakeDirectWrites
{
public:
    FakeDirectWrites(FakeServiceState& state, const FakeRequest& request);

    FakeSyncAccount& account() { return m_account; }
    // The held state of a live or deleted entity of the caller; none when unknown.
    [[nodiscard]] const Json* held(const std::string& type, const std::string& id);
    [[nodiscard]] bool isDeleted(const std::string& type, const std::string& id);
    [[nodiscard]] bool heldByAnother(const std::string& type, const std::string& id) const;

    // Queues the whole new state, or a deletion carrying its state.
    void put(const std::string& type, const std::string& id, Json data);
    void remove(const std::string& type, const std::string& id, Json data);
    // Whether every queued write would be taken; when so, writes them all.
    [[nodiscard]] bool commit();

    [[nodiscard]] std::int64_t now() const { return m_now; }

private:
    FakeSyncStore& m_store;
    const FakeRequest& m_request;
    FakeSyncAccount& m_account;
    std::int64_t m_now;
    std::vector<FakeEntityWrite> m_writes;
};

// The caller owns what it stores, whatever the payload says; a missing update
// time is the service's now.
[[nodiscard]] Json ownedBy(Json item, const FakeRequest& request, std::int64_t now);

[[nodiscard]] bool hasTextId(const Json& item);

// The refusal of a write another device's change (or a deletion) won over.
[[nodiscard]] FakeReply lostToAnotherChange();

} // namespace bw::test
