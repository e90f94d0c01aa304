/*
 * Resolves stored image addresses to signed ones, with a cache and one request per address at a
 * time. resolve looks in m_signed, then joins a request listed in m_inFlight or starts one; the
 * leading caller runs fetch and hands its result to the others through a shared future. m_mutex is
 * released during the request, so callers for other addresses are not held up.
 */
#include "app/core/network/oss/oss_url_signer.h"

#include "platform/state/provider_scope.h"

namespace bw {

namespace {
constexpr int maxAttempts = 3;
} // namespace

const platform::Provider<OssUrlSigner> ossUrlSignerProvider(
    [](platform::Ref& ref) { return std::make_shared<OssUrlSigner>(ref.readShared(ossRepositoryProvider)); },
    QStringLiteral("ossUrlSigner"));

OssUrlSigner::OssUrlSigner(std::shared_ptr<OssRepository> repository)
    : m_repository(std::move(repository))
{
}

std::optional<QString> OssUrlSigner::resolve(const QString& address, bool forceRefresh)
{
    std::promise<std::optional<QString>> promise;
    std::shared_future<std::optional<QString>> flight;
    bool leads = false;
    {
        std::scoped_lock lock(m_mutex);
        // A forced refresh skips the cache but still joins a running request.
        if (!forceRefresh) {
            if (auto it = m_signed.find(address); it != m_signed.end())
                return it->second;
        }
        if (auto it = m_inFlight.find(address); it != m_inFlight.end()) {
            flight = it->second;
            ++m_joinedFlights;
        } else {
            flight = promise.get_future().share();
            m_inFlight.emplace(address, flight);
            leads = true;
        }
    }
    if (leads) {
        const std::optional<QString> result = fetch(address);
        {
            std::scoped_lock lock(m_mutex);
            // fetch has already stored a success in m_signed, so a caller arriving later finds
            // either the running request or the signed address.
            m_inFlight.erase(address);
        }
        promise.set_value(result);
    }
    return flight.get();
}

int OssUrlSigner::joinedFlights() const
{
    std::scoped_lock lock(m_mutex);
    return m_joinedFlights;
}

std::optional<QString> OssUrlSigner::fetch(const QString& address)
{
    {
        std::scoped_lock lock(m_mutex);
        // The count goes up before the request, so calls one to three ask and the fourth gives
        // none without asking.
        if (++m_attempts[address] > maxAttempts)
            return std::nullopt;
    }
    std::map<QString, QString> reply;
    try {
        reply = m_repository->presignUrls({address});
    } catch (const std::exception&) {
        return std::nullopt; // the attempt counts
    }
    std::scoped_lock lock(m_mutex);
    const auto it = reply.find(address);
    if (it == reply.end()) {
        m_attempts[address] = maxAttempts + 1; // unknown to the service: never ask again
        return std::nullopt;
    }
    // Nothing is cached for an empty or unchanged address, so a later call may ask again while
    // attempts remain.
    if (it->second.isEmpty() || it->second == address)
        return std::nullopt;
    m_signed[address] = it->second;
    return it->second;
}

} // namespace bw
