#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "app/core/network/oss/oss_api_service.h"

namespace bw {

// Signed addresses of stored images, kept for the process. Concurrent callers
// for one address share one presign request; an address is given up after
// three attempts, or at once when the service does not know it.
// Blocking: call from a worker.
class OssUrlSigner
{
public:
    explicit OssUrlSigner(std::shared_ptr<OssRepository> repository);

    // The signed address, or none when none can be had. Never raises.
    [[nodiscard]] std::optional<QString> resolve(const QString& address, bool forceRefresh);

    // How many callers so far waited for a request another caller had started.
    [[nodiscard]] int joinedFlights() const;

private:
    std::optional<QString> fetch(const QString& address);

    std::shared_ptr<OssRepository> m_repository;
    mutable std::mutex m_mutex;
    std::map<QString, QString> m_signed;                                      // guarded by m_mutex
    std::map<QString, int> m_attempts;                                        // guarded by m_mutex
    std::map<QString, std::shared_future<std::optional<QString>>> m_inFlight; // guarded by m_mutex
    int m_joinedFlights = 0;                                                  // guarded by m_mutex
};

extern const platform::Provider<OssUrlSigner> ossUrlSignerProvider;

} // namespace bw
