#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "app/core/storage/storage_service.h"
#include "app/features/ai/domain/ai_model_config.h"

namespace bw::platform {
class CredentialStore;
}

namespace bw {

inline const QString aiModelConfigKey = QStringLiteral("ai_model_config");
inline const QString aiModelApiKeyEntry = QStringLiteral("ai_model_api_key");

// The model configuration at rest: a settings row without the key, and the
// key in the credential store only. Calls block on the database and the
// store: run them on a worker.
class AiSettingsStore
{
public:
    explicit AiSettingsStore(std::shared_ptr<platform::CredentialStore> credentials);

    // None without a row. A row of the older form that still holds the key
    // has it moved into the store and is rewritten without it. When the store
    // cannot be used the configuration comes back without a key. Throws for
    // a row that is no object or holds a field of the wrong type.
    [[nodiscard]] std::optional<AiModelConfig> load() const;
    // The key first, then the row; when the row fails the previous key is put
    // back, so a failure leaves both as they were. Throws.
    void save(const AiModelConfig& config) const;

private:
    void writeRow(const AiModelConfig& config) const;

    std::shared_ptr<platform::CredentialStore> m_credentials;
    StorageService m_settings;
    // A load's migration and a save must not interleave their two writes.
    mutable std::mutex m_mutex;
};

} // namespace bw
