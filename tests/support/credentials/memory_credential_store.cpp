/*
 * Keeps credentials in a map behind one mutex and lets a test make the store fail or answer
 * slowly. Both switches are looked up on each call they concern, so they work on a store already
 * in use. Delays are slept without the mutex, while lookups and changes run under it.
 */
#include "tests/support/credentials/memory_credential_store.h"

#include <thread>

namespace bw::test {

namespace {

// Counts one read for as long as it lasts.
class ReadUnderWay
{
public:
    explicit ReadUnderWay(std::atomic<int>& count)
        : m_count(count)
    {
        ++m_count;
    }
    // Runs on every way out of a read, a thrown exception included, so a failed read does not stay
    // counted.
    ~ReadUnderWay() { --m_count; }
    ReadUnderWay(const ReadUnderWay&) = delete;
    ReadUnderWay& operator=(const ReadUnderWay&) = delete;

private:
    std::atomic<int>& m_count;
};

} // namespace

std::optional<QString> MemoryCredentialStore::read(const QString& key)
{
    const ReadUnderWay counted(m_readsUnderWay);
    std::chrono::milliseconds delay;
    {
        std::scoped_lock lock(m_mutex);
        // Copied so that the lock is released before the sleep; otherwise a slow read would block
        // writes and the switches.
        delay = m_readDelay;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay); // stands in for a store that answers slowly
    // Failure and content are judged after the delay, so a change made during the sleep shows in
    // this read.
    std::scoped_lock lock(m_mutex);
    if (m_failing)
        throw platform::CredentialStoreException(QStringLiteral("读取凭据失败: 模拟故障"));
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> MemoryCredentialStore::readWithin(const QString& key, std::chrono::milliseconds limit)
{
    const ReadUnderWay counted(m_readsUnderWay);
    std::chrono::milliseconds delay;
    {
        std::scoped_lock lock(m_mutex);
        delay = m_readDelay;
    }
    // A delay equal to the limit still succeeds. With a limit of 20 ms, a delay of 50 ms waits 20
    // and throws, while a delay of 20 ms goes on to read(), which does the sleeping.
    if (delay > limit) {
        std::this_thread::sleep_for(limit);
        throw platform::CredentialStoreException(QStringLiteral("凭据存储无响应"));
    }
    // The mutex must be free here, because read() locks it again and it is not recursive.
    return read(key);
}

void MemoryCredentialStore::write(const QString& key, const QString& value)
{
    std::scoped_lock lock(m_mutex);
    // Checked before the map is touched, so a failed write leaves the old value in place.
    if (m_failing)
        throw platform::CredentialStoreException(QStringLiteral("保存凭据失败: 模拟故障"));
    m_entries[key] = value;
}

void MemoryCredentialStore::remove(const QString& key)
{
    std::scoped_lock lock(m_mutex);
    if (m_failing)
        throw platform::CredentialStoreException(QStringLiteral("删除凭据失败: 模拟故障"));
    m_entries.erase(key);
}

void MemoryCredentialStore::setFailing(bool failing)
{
    std::scoped_lock lock(m_mutex);
    m_failing = failing;
}

void MemoryCredentialStore::setReadDelay(std::chrono::milliseconds delay)
{
    std::scoped_lock lock(m_mutex);
    m_readDelay = delay;
}

std::map<QString, QString> MemoryCredentialStore::entries() const
{
    std::scoped_lock lock(m_mutex);
    return m_entries;
}

} // namespace bw::test
