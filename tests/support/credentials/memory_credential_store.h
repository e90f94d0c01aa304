#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/credentials/credential_store.h"

namespace bw::test {

// The credential store of tests: a map, with a switch to make it fail and a
// delay to make it slow.
class MemoryCredentialStore final : public platform::CredentialStore
{
public:
    [[nodiscard]] std::optional<QString> read(const QString& key) override;
    // A read slower than the limit waits the limit and fails, as the system's store does.
    [[nodiscard]] std::optional<QString> readWithin(const QString& key, std::chrono::milliseconds limit) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    void setFailing(bool failing);
    void setReadDelay(std::chrono::milliseconds delay);
    [[nodiscard]] std::map<QString, QString> entries() const;
    // Reads begun and not yet ended, on any thread.
    [[nodiscard]] int readsUnderWay() const { return m_readsUnderWay.load(); }

private:
    mutable std::mutex m_mutex;
    std::map<QString, QString> m_entries;     // guarded by m_mutex
    bool m_failing = false;                   // guarded by m_mutex
    std::chrono::milliseconds m_readDelay{0}; // guarded by m_mutex
    std::atomic<int> m_readsUnderWay = 0;
};

} // namespace bw::test
