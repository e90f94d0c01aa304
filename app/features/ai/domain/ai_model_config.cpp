/*
 * Holds the table of provider presets and moves a model configuration to and from its JSON row.
 * The link between the two is providerId: displayName looks it up in the table through byId. The
 * key does not survive a trip through toJson and fromJson, so a configuration read back from such
 * a row is not complete until apiKey is set again.
 */
#include "app/features/ai/domain/ai_model_config.h"

#include <nlohmann/json.hpp>

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// The vendors' public API hosts and key pages, in the order the settings show them.
const QList<AiProviderPreset> presets = {
    {u"deepseek"_s,
     u"DeepSeek"_s,
     u"https://api.deepseek.com/v1"_s,
     {u"deepseek-chat"_s, u"deepseek-reasoner"_s},
     u"https://platform.deepseek.com/api_keys"_s},
    {u"openai"_s,
     u"OpenAI (GPT)"_s,
     u"https://api.openai.com/v1"_s,
     {u"gpt-4o"_s, u"gpt-4o-mini"_s, u"gpt-4.1"_s},
     u"https://platform.openai.com/api-keys"_s},
    {u"qwen"_s,
     u"通义千问"_s,
     u"https://dashscope.aliyuncs.com/compatible-mode/v1"_s,
     {u"qwen-max"_s, u"qwen-plus"_s, u"qwen-vl-max"_s},
     u"https://bailian.console.aliyun.com/?apiKey=1#/api-key"_s},
    {u"kimi"_s,
     u"Kimi (月之暗面)"_s,
     u"https://api.moonshot.cn/v1"_s,
     {u"kimi-latest"_s, u"moonshot-v1-8k"_s},
     u"https://platform.moonshot.cn/console/api-keys"_s},
    {u"zhipu"_s,
     u"智谱 GLM"_s,
     u"https://open.bigmodel.cn/api/paas/v4"_s,
     {u"glm-4.5"_s, u"glm-4.5-air"_s},
     u"https://open.bigmodel.cn/usercenter/apikeys"_s},
    {u"custom"_s, u"自定义 (OpenAI 兼容)"_s, QString(), {}, QString()},
};

// The fallback covers a field from which readText gets no value.
QString textField(const platform::Json& object, std::string_view key, const QString& fallback)
{
    return platform::readText(platform::field(object, key)).value_or(fallback);
}

} // namespace

bool AiModelConfig::isComplete() const
{
    return !baseUrl.trimmed().isEmpty() && !model.trimmed().isEmpty() && !apiKey.trimmed().isEmpty();
}

// The id "custom" is a preset too, so such a configuration shows that preset's name and not its
// model.
QString AiModelConfig::displayName() const
{
    if (const auto preset = AiProviderPresets::byId(providerId))
        return preset->name;
    return model;
}

platform::Json AiModelConfig::toJson() const
{
    platform::Json out = platform::Json::object();
    out["providerId"] = platform::toUtf8(providerId);
    out["baseUrl"] = platform::toUtf8(baseUrl);
    out["model"] = platform::toUtf8(model);
    return out;
}

// The object check comes first, so the field reads below can rely on having an object. A row
// without a provider counts as "custom".
AiModelConfig AiModelConfig::fromJson(const platform::Json& object)
{
    platform::requireObject(object);
    AiModelConfig config;
    config.providerId = textField(object, "providerId", u"custom"_s);
    config.baseUrl = textField(object, "baseUrl", QString());
    config.model = textField(object, "model", QString());
    config.apiKey = textField(object, "apiKey", QString());
    return config;
}

// The reference is to the one shared table, which lives until the program ends.
const QList<AiProviderPreset>& AiProviderPresets::all()
{
    return presets;
}

// Hands out a copy of the preset; the id must match exactly, including case.
std::optional<AiProviderPreset> AiProviderPresets::byId(const QString& id)
{
    for (const AiProviderPreset& p : presets) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

} // namespace bw
