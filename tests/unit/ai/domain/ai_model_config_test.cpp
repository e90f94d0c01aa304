/*
 * Checks the stored model settings, the built-in provider presets and the parts of AiChatClient
 * that can be tested without a network. A config is read from JSON with defaults for absent
 * fields, its display name is looked up through the provider id, and it is written back without
 * the API key. The client tests cover file types, message parts, address joining and the refusal
 * of an unusable address.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/ai/data/ai_chat_client.h"
#include "app/features/ai/domain/ai_model_config.h"
#include "tests/support/ids_of.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

TEST(AiModelConfig, ReadsStoredObjectsWithDefaultsAndRefusesWrongTypes)
{
    const AiModelConfig bare = AiModelConfig::fromJson(ordered_json::parse(R"({"baseUrl":"b","model":"m"})"));
    EXPECT_EQ(bare.providerId, u"custom"_s);
    EXPECT_EQ(bare.displayName(), u"自定义 (OpenAI 兼容)"_s);
    EXPECT_EQ(bare.apiKey, u""_s);

    // An id that matches no preset is accepted, and the model name serves as the display name. A
    // null field reads as an empty string, unlike the wrong types further down, which throw.
    const AiModelConfig unknown = AiModelConfig::fromJson(
        ordered_json::parse(R"({"providerId":"gone","baseUrl":null,"model":"m-1"})"));
    EXPECT_EQ(unknown.displayName(), u"m-1"_s);
    EXPECT_EQ(unknown.baseUrl, u""_s);

    EXPECT_EQ(AiModelConfig::fromJson(ordered_json::parse(R"({"providerId":"qwen"})")).displayName(), u"通义千问"_s);

    // Two objects with a wrongly typed field and two values that are not objects at all: each must
    // raise JsonReadError instead of falling back to defaults.
    for (const char* bad : {R"({"model":5})", R"({"providerId":["x"]})", R"([1])", R"("text")"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)AiModelConfig::fromJson(ordered_json::parse(bad)), platform::JsonReadError);
    }
}

TEST(AiModelConfig, IsCompleteNeedsThreeNonBlankFieldsAndItsJsonNeverHoldsTheKey)
{
    // The fields are given in the order provider, address, model, key. Blanks around the address
    // do not make the config incomplete, and toJson writes them back untouched.
    AiModelConfig config{u"x"_s, u" http://h/v1 "_s, u"m"_s, u"sk-1"_s};
    EXPECT_TRUE(config.isComplete());
    EXPECT_FALSE((AiModelConfig{u"x"_s, u"b"_s, u"m"_s, u"   "_s}).isComplete());
    EXPECT_FALSE((AiModelConfig{u"x"_s, u"b"_s, u"\t"_s, u"k"_s}).isComplete());
    EXPECT_FALSE((AiModelConfig{u"x"_s, u""_s, u"m"_s, u"k"_s}).isComplete());
    // Comparing the dumped text fixes the key order as well as the fields, and would fail if the
    // key were written out.
    EXPECT_EQ(config.toJson().dump(), R"({"providerId":"x","baseUrl":" http://h/v1 ","model":"m"})");
}

TEST(AiProviderPresets, SixPresetsInOrderFoundByExactId)
{
    EXPECT_EQ(test::idsOf(AiProviderPresets::all()),
              (QStringList{u"deepseek"_s, u"openai"_s, u"qwen"_s, u"kimi"_s, u"zhipu"_s, u"custom"_s}));
    for (const AiProviderPreset& p : AiProviderPresets::all()) {
        SCOPED_TRACE(p.id.toStdString());
        // The custom preset offers neither address nor models, so code that takes a first model
        // from a preset must allow for an empty list.
        if (p.id == u"custom"_s) {
            EXPECT_TRUE(p.baseUrl.isEmpty());
            EXPECT_TRUE(p.models.isEmpty());
        } else {
            EXPECT_TRUE(p.baseUrl.startsWith(u"https://"_s));
            EXPECT_TRUE(p.keyPageUrl.startsWith(u"https://"_s));
            EXPECT_FALSE(p.models.isEmpty());
        }
    }
    EXPECT_TRUE(AiProviderPresets::byId(u"zhipu"_s)->baseUrl.endsWith(u"/api/paas/v4"_s));
    EXPECT_EQ(AiProviderPresets::byId(u"deepseek"_s)->models.value(0), u"deepseek-chat"_s);
    // Ids are compared with their case: "DeepSeek" finds nothing although "deepseek" exists.
    EXPECT_FALSE(AiProviderPresets::byId(u"DeepSeek"_s));
}

TEST(AiChatClient, MimeTypeFollowsTheSuffix)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    // The suffix is compared without regard to case, so PHOTO.JPEG is a JPEG. A suffix outside the
    // table, such as .markdown, and a name with no suffix both end as application/octet-stream.
    const Case cases[] = {
        {"/a/PHOTO.JPEG", "image/jpeg"},
        {"a.jpg", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.bmp", "image/bmp"},
        {"a.pdf", "application/pdf"},
        {"a.doc", "application/msword"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.txt", "text/plain"},
        {"a.md", "text/plain"},
        {"a.markdown", "application/octet-stream"},
        {"noext", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AiChatClient::mimeTypeOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected));
    }
}

TEST(AiChatClient, MessagePartsAndAddresses)
{
    EXPECT_EQ(AiChatClient::textPart(u"说明"_s), ordered_json::parse(R"({"type":"text","text":"说明"})"));
    // The image travels inside the message as a data URL. The two bytes "ab" are 16 bits, which
    // Base64 writes as three characters and one padding sign: YWI=.
    EXPECT_EQ(AiChatClient::imagePart(QByteArray("ab"), u"image/png"_s),
              ordered_json::parse(R"({"type":"image_url","image_url":{"url":"data:image/png;base64,YWI="}})"));
    // A slash at the end of the base address is dropped before joining, so both forms give the
    // same address without a double slash.
    EXPECT_EQ(AiChatClient::joinUrl(u"http://h:1/v1/"_s, u"/models"_s), u"http://h:1/v1/models"_s);
    EXPECT_EQ(AiChatClient::joinUrl(u"http://h:1/v1"_s, u"/models"_s), u"http://h:1/v1/models"_s);
    EXPECT_THROW(AiChatClient(AiModelConfig{u"custom"_s, u"http://"_s, u"m"_s, u"k"_s}), AppException);
}

} // namespace
} // namespace bw
