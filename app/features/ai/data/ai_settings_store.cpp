/*
 * Splits a model configuration between a settings row and the credential store, and joins the two
 * again on load. Loading can itself write, since a key found in the row is moved to the store
 * before the row is rewritten. Both public calls hold one mutex throughout, and writeRow takes no
 * lock because its callers already have it.
 */
#include "app/features/ai/data/ai_settings_store.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "platform/credentials/credential_store.h"

namespace bw {

using platform::Json;

AiSettingsStore::AiSettingsStore(std::shared_ptr<platform::CredentialStore> credentials)
    : m_credentials(std::move(credentials))
{
}

std::optional<AiModelConfig> AiSettingsStore::load() const
{
    std::scoped_lock lock(m_mutex);
    Json value = m_settings.get(aiModelConfigKey);
    // The row may hold the object as JSON text, which is decoded once here; an empty text counts
    // as no row.
    if (value.is_string()) {
        const QString text = platform::fromUtf8(value.get_ref<const std::string&>());
        if (text.isEmpty())
            return std::nullopt;
        std::optional<Json> decoded = platform::parseJson(text);
        if (!decoded)
            throw platform::JsonReadError("ai_model_config");
        value = std::move(*decoded);
    }
    if (value.is_null())
        return std::nullopt;
    AiModelConfig config = AiModelConfig::fromJson(value); // throws for wrong types
    // Tests for the field, not its content: a row with an empty apiKey moves nothing but is still
    // rewritten.
    const bool rowHoldsKey = value.contains("apiKey");
    const QString rowKey = config.apiKey;
    config.apiKey.clear();

    std::optional<QString> stored;
    try {
        stored = m_credentials->read(aiModelApiKeyEntry);
    } catch (const platform::CredentialStoreException&) {
        return config; // never the row's clear-text key instead
    }
    // A non-empty key in the store wins over the row's.
    if (stored && !stored->isEmpty()) {
        config.apiKey = *stored;
    } else if (!rowKey.isEmpty()) {
        try {
            m_credentials->write(aiModelApiKeyEntry, rowKey);
        } catch (const platform::CredentialStoreException&) {
            // Leaving before writeRow keeps the row's key, so the next load can try the move
            // again.
            return config;
        }
        config.apiKey = rowKey;
    }
    if (rowHoldsKey)
        writeRow(config);
    return config;
}

void AiSettingsStore::save(const AiModelConfig& config) const
{
    std::scoped_lock lock(m_mutex);
    // Read before the overwrite, as the rollback needs it; a throw here leaves both places
    // untouched.
    const std::optional<QString> previous = m_credentials->read(aiModelApiKeyEntry);
    m_credentials->write(aiModelApiKeyEntry, config.apiKey);
    try {
        writeRow(config);
    } catch (...) {
        try {
            if (previous)
                m_credentials->write(aiModelApiKeyEntry, *previous);
            else
                m_credentials->remove(aiModelApiKeyEntry);
        } catch (const platform::CredentialStoreException&) {
            // The row's failure is the one the user must see; the store just worked.
        }
        throw;
    }
}

void AiSettingsStore::writeRow(const AiModelConfig& config) const
{
    // A rewritten row of the older form would leave its key readable in the
    // file's free pages without secure_delete.
    (void)DatabaseService::rawQuery(QStringLiteral("PRAGMA secure_delete = ON"));
    // Callers pass a config with its key set, so keeping the key out of the row rests on toJson.
    m_settings.put(aiModelConfigKey, config.toJson());
}

} // namespace bw
