#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/features/ai/data/ai_chat_client.h"
#include "app/features/ai/domain/ai_model_config.h"
#include "platform/core/app_exception.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

class AiSettingsStore;

// The saved model configuration (none until a load found one). Store and
// network work runs on the worker pool; results land on the UI thread.
class AiSettingsNotifier final : public platform::StateNotifier<std::optional<AiModelConfig>>
{
    Q_OBJECT
public:
    // Starts load at once.
    explicit AiSettingsNotifier(std::shared_ptr<AiSettingsStore> store, AiChatTimeouts testTimeouts = {},
                                QObject* parent = nullptr);

    // Never fails outward: a failure is logged and the state stays.
    void load(std::function<void()> onDone = {});
    // The state becomes config once the key and the row are written; on
    // failure nothing changed and onFailure gets the error.
    void save(const AiModelConfig& config, std::function<void()> onDone = {},
              std::function<void(const AppException&)> onFailure = {});
    // Lists the models of the given (not necessarily saved) configuration.
    void testConnection(const AiModelConfig& config, std::function<void(AiConnectionTestResult)> onResult);

    // Whether the model is reached over plain http (allowed to loopback and
    // private-network addresses only), which the settings point out.
    [[nodiscard]] static bool sendsUnencrypted(const QString& baseUrl)
    {
        return AiChatClient::sendsUnencrypted(baseUrl);
    }

    // The test itself, blocking: for workers.
    [[nodiscard]] static AiConnectionTestResult runConnectionTest(const AiModelConfig& config,
                                                                  AiChatTimeouts timeouts = {});

private:
    std::shared_ptr<AiSettingsStore> m_store;
    AiChatTimeouts m_testTimeouts;
};

extern const platform::Provider<AiSettingsNotifier> aiSettingsProvider;

} // namespace bw
