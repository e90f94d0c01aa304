#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/json/json.h"

namespace bw {

// The user's own OpenAI-compatible model. The key is held here in memory
// only; it is stored in the credential store and never written by toJson.
struct AiModelConfig
{
    QString providerId = QStringLiteral("custom");
    QString baseUrl;
    QString model;
    QString apiKey;

    // baseUrl, model and apiKey each non-empty once trimmed.
    [[nodiscard]] bool isComplete() const;
    // The preset's name, or the model when no preset has providerId.
    [[nodiscard]] QString displayName() const;
    // {"providerId", "baseUrl", "model"}: the stored row. The key never goes
    // into it, so no dump of a configuration can leak it.
    [[nodiscard]] platform::Json toJson() const;
    // Missing or null fields take their defaults; "apiKey" is read too (rows
    // of the older form hold it). A field of another type throws
    // platform::JsonReadError.
    [[nodiscard]] static AiModelConfig fromJson(const platform::Json& object);

    bool operator==(const AiModelConfig&) const = default;
};

struct AiProviderPreset
{
    QString id;
    QString name;
    QString baseUrl;
    QStringList models;
    QString keyPageUrl; // "" when the vendor has none

    bool operator==(const AiProviderPreset&) const = default;
};

class AiProviderPresets
{
public:
    AiProviderPresets() = delete;

    // Six presets in display order, "custom" last.
    [[nodiscard]] static const QList<AiProviderPreset>& all();
    [[nodiscard]] static std::optional<AiProviderPreset> byId(const QString& id);
};

struct AiConnectionTestResult
{
    bool ok = false;
    int modelCount = 0; // when ok
    QString message;    // when not ok

    bool operator==(const AiConnectionTestResult&) const = default;
};

} // namespace bw
