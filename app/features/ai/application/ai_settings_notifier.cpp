/*
 * Holds the current model configuration as observable state and moves it to and from the store.
 * Construction starts a load; a load or save changes the state only after the store call has
 * succeeded. The connection test runs beside this, on a configuration passed in, and leaves the
 * state alone. The provider at the end builds the notifier on the shared credential store.
 */
#include "app/features/ai/application/ai_settings_notifier.h"

#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/features/ai/data/ai_settings_store.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

AiSettingsNotifier::AiSettingsNotifier(std::shared_ptr<AiSettingsStore> store, AiChatTimeouts testTimeouts,
                                       QObject* parent)
    : StateNotifier(std::nullopt, parent)
    , m_store(std::move(store))
    , m_testTimeouts(testTimeouts)
{
    load();
}

void AiSettingsNotifier::load(std::function<void()> onDone)
{
    // The worker captures the shared pointer, not this, so the store stays alive even if the
    // notifier goes away during the load.
    platform::runThen(
        this, [store = m_store] { return store->load(); },
        [this, onDone](std::optional<AiModelConfig> config) {
            // Finding no configuration leaves the state as it is, yet onDone still runs, as it
            // does after a failure: it means finished, not found.
            if (config)
                setState(std::move(config));
            if (onDone)
                onDone();
        },
        [onDone](const AppException& e) {
            AppLogger::e(ai_messages::loadConfigFailed + e.message());
            if (onDone)
                onDone();
        });
}

void AiSettingsNotifier::save(const AiModelConfig& config, std::function<void()> onDone,
                              std::function<void(const AppException&)> onFailure)
{
    platform::runThen(
        this, [store = m_store, config] { store->save(config); },
        [this, config, onDone] {
            // Set only after the store call returned, so listeners do not see a configuration that
            // failed to save.
            setState(config);
            if (onDone)
                onDone();
        },
        [onFailure](const AppException& e) {
            // The error goes either to the caller or to the log, not to both.
            if (onFailure)
                onFailure(e);
            else
                AppLogger::e(e.message());
        });
}

void AiSettingsNotifier::testConnection(const AiModelConfig& config,
                                        std::function<void(AiConnectionTestResult)> onResult)
{
    platform::runThen(
        this, [config, timeouts = m_testTimeouts] { return runConnectionTest(config, timeouts); },
        [onResult](AiConnectionTestResult result) {
            if (onResult)
                onResult(std::move(result));
        },
        [onResult](const AppException& e) {
            // Errors that escape the test become a result as well, so onResult is the single
            // outlet for success and failure.
            if (onResult)
                onResult({.ok = false, .modelCount = 0, .message = ai_messages::connectFailedPrefix + e.message()});
        });
}

AiConnectionTestResult AiSettingsNotifier::runConnectionTest(const AiModelConfig& config, AiChatTimeouts timeouts)
{
    try {
        // Built inside the try because the constructor itself throws for a base without a host.
        const AiChatClient client(config, timeouts);
        // A reply without a model list still counts as a connection: ok is true and modelCount is
        // 0.
        return {.ok = true, .modelCount = client.listModels(), .message = {}};
    } catch (const AiChatException& e) {
        return {.ok = false, .modelCount = 0, .message = e.message()};
    } catch (const std::exception& e) {
        return {
            .ok = false, .modelCount = 0, .message = ai_messages::connectFailedPrefix + QString::fromUtf8(e.what())};
    }
}

const platform::Provider<AiSettingsNotifier> aiSettingsProvider(
    [](platform::Ref& ref) {
        return std::make_shared<AiSettingsNotifier>(
            std::make_shared<AiSettingsStore>(ref.readShared(credentialStoreProvider)));
    },
    QStringLiteral("aiSettingsProvider"));

} // namespace bw
