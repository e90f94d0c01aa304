/*
 * Runs AiDirectGenerator against a local fake model server and checks both sides of the exchange:
 * the items it returns and the requests it sent. A test first queues replies in the order the
 * calls are expected, then generates, then reads the items and the server's request log. The order
 * matters, since each model call takes the next queued reply. Generators are built afresh from the
 * fixture, while the queue and the log live in the server and so span several runs within a test.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/ai/data/ai_direct_generator.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/domain/ai_prompts.h"
#include "tests/support/fake_model/fake_model_server.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using test::FakeModelReply;

ordered_json qaElement(int i)
{
    return {{"question", "问" + std::to_string(i)}, {"answer", "答" + std::to_string(i)}, {"difficulty", "easy"}};
}

// Elements count from 1, so 问1 is the first of the reply; a count of 0 would give an empty array.
std::string qaArray(int count)
{
    ordered_json list = ordered_json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(qaElement(i));
    return list.dump();
}

class AiGeneratorTest : public ::testing::Test
{
protected:
    // Builds a new generator on each call, pointed at the fixture's server, so nothing kept inside
    // one generator can leak into the next run.
    AiDirectGenerator generator()
    {
        return AiDirectGenerator({u"custom"_s, QString::fromStdString(m_fake.baseUrl()), u"m"_s, u"k"_s});
    }
    // One entry per request, in the order they were sent, so index i belongs to the i-th model
    // call.
    std::vector<std::string> systemMessages() const
    {
        std::vector<std::string> out;
        for (const auto& r : m_fake.requests())
            out.push_back(r.messageText("system"));
        return out;
    }

    test::FakeModelServer m_fake;
};

TEST_F(AiGeneratorTest, TypesAreAskedInTheirOrderAndIdsRunAcrossThem)
{
    // The first reply answers the qa call and the second the choice call, following the order of
    // the counts passed in.
    m_fake.enqueue(FakeModelReply::chat(qaArray(2)));
    m_fake.enqueue(
        FakeModelReply::chat(R"([{"stem":"选","options":[{"key":"A","text":"甲"}],"correct":"A","analysis":"因为"}])"));
    const QList<GeneratedItem> items = generator().generateFromText(u"资料"_s, {{u"qa"_s, 2}, {u"choice"_s, 1}}).items;

    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].id, u"d1"_s);
    EXPECT_EQ(items[0].noteType, u"qa"_s);
    EXPECT_EQ(items[0].stem, u"问1"_s);
    EXPECT_EQ(items[0].answer, u"答1"_s);
    EXPECT_EQ(items[0].difficulty, u"easy"_s);
    // A qa item is held whole by stem, answer and difficulty, so it has no extra.
    EXPECT_FALSE(items[0].extra);
    EXPECT_EQ(items[1].id, u"d2"_s);
    EXPECT_EQ(items[2].id, u"d3"_s);
    EXPECT_EQ(items[2].noteType, u"choice"_s);
    // For a choice the right option stays in extra, and answer is an empty string.
    EXPECT_EQ(items[2].answer, u""_s);
    // The stem is taken out into its own field and the rest stays. ordered_json compares keys in
    // order, so a reordered extra would fail too.
    EXPECT_EQ(items[2].extra,
              ordered_json::parse(R"({"options":[{"key":"A","text":"甲"}],"correct":"A","analysis":"因为"})"));
    EXPECT_FALSE(items[2].difficulty);

    const auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].messageText("user"), AiPrompts::qaGeneratePrompt(u"资料"_s).toStdString());
    EXPECT_EQ(requests[1].messageText("user"), AiPrompts::choiceGeneratePrompt(u"资料"_s).toStdString());
    EXPECT_NE(requests[0].messageText("system").find("共生成 2 道。"), std::string::npos);
    EXPECT_NE(requests[1].messageText("system").find("共生成 1 道。"), std::string::npos);
}

TEST_F(AiGeneratorTest, CountsAreClampedAndExtraElementsDropped)
{
    // 80 is cut to 50 before the prompt is written, and 10 of the 60 elements sent back are
    // dropped. The second run keeps 3 of 5. In the third, 0 is raised to 1, and 1 of 3 elements is
    // kept.
    m_fake.enqueue(FakeModelReply::chat(qaArray(60)));
    m_fake.enqueue(FakeModelReply::chat(qaArray(5)));
    m_fake.enqueue(FakeModelReply::chat(qaArray(3)));
    AiDirectGenerator g = generator();
    EXPECT_EQ(g.generateFromText(u"t"_s, {{u"qa"_s, 80}}).items.size(), 50);
    EXPECT_EQ(g.generateFromText(u"t"_s, {{u"qa"_s, 3}}).items.size(), 3);
    EXPECT_EQ(g.generateFromText(u"t"_s, {{u"qa"_s, 0}}).items.size(), 1);
    const auto system = systemMessages();
    ASSERT_EQ(system.size(), 3u);
    EXPECT_NE(system[0].find("共生成 50 道。"), std::string::npos);
    EXPECT_NE(system[2].find("共生成 1 道。"), std::string::npos);
}

TEST_F(AiGeneratorTest, ElementsOfTheWrongShapeAreDroppedAndUnreadableRepliesGiveNothing)
{
    struct Case
    {
        const char* type;
        const char* reply;
        std::vector<const char*> stems;
    };
    // In the first row "a" stays, as an empty answer is still a string, while a missing answer, a
    // number and a bare string are dropped. For choice, correct may be a string or an array and is
    // not matched against the options, but options must be an array. An array is found inside a
    // code fence or between prose; a lone object is not taken as a list of one.
    const Case cases[] = {
        {"qa",
         R"([{"question":"a","answer":""},{"question":"b"},{"question":"c","answer":3},"x",{"question":"d","answer":"ok"}])",
         {"a", "d"}},
        {"choice",
         R"(```json
[{"stem":"s1","options":[],"correct":["A"]},{"question":"q","options":[],"correct":"A"},{"stem":"s2","options":{},"correct":"A"},{"stem":"s3","options":[],"correct":"B"}]
```)",
         {"s1", "s3"}},
        {"fill_blank", R"(前言 [{"stem":"f1","blanks":[]},{"stem":"f2","blanks":"x"}] 结尾)", {"f1"}},
        {"qa", "我无法生成", {}},
        {"qa", R"({"question":"a","answer":"b"})", {}},
        {"qa", "[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        m_fake.enqueue(FakeModelReply::chat(c.reply));
        QStringList stems;
        // Asking for 10 exceeds the elements of any case, so a missing stem is due to its shape
        // and not to the count limit.
        for (const GeneratedItem& item : generator().generateFromText(u"t"_s, {{QString::fromUtf8(c.type), 10}}).items)
            stems << item.stem;
        QStringList expected;
        for (const char* s : c.stems)
            expected << QString::fromUtf8(s);
        EXPECT_EQ(stems, expected);
    }
}

TEST_F(AiGeneratorTest, AnUnreadableTypeIsSkippedButAFailedCallEndsEverything)
{
    m_fake.enqueue(FakeModelReply::chat("没有数组"));
    m_fake.enqueue(FakeModelReply::chat(qaArray(1)));
    const QList<GeneratedItem> items = generator().generateFromText(u"t"_s, {{u"choice"_s, 1}, {u"qa"_s, 1}}).items;
    ASSERT_EQ(items.size(), 1);
    // The skipped choice type uses up no id, so the first qa item is still d1.
    EXPECT_EQ(items[0].id, u"d1"_s);

    // Empties the log, so that the count of 2 below covers the second run alone.
    m_fake.clearRequests();
    // The qa call succeeds before the 429, yet the exception leaves the caller without its items.
    m_fake.enqueue(FakeModelReply::chat(qaArray(1)));
    m_fake.enqueue(FakeModelReply::error(429, "{}"));
    EXPECT_THROW((void)generator().generateFromText(u"t"_s, {{u"qa"_s, 1}, {u"choice"_s, 1}, {u"fill_blank"_s, 1}}),
                 AiChatException);
    EXPECT_EQ(m_fake.requests().size(), 2u); // the third type is never asked
}

TEST_F(AiGeneratorTest, AnImageIsTranscribedFirstThenItsTextGenerates)
{
    // The first reply serves as the transcription, the second as the questions made from it.
    m_fake.enqueue(FakeModelReply::chat("图中文字"));
    m_fake.enqueue(FakeModelReply::chat(qaArray(1)));
    const QList<GeneratedItem> items =
        generator().generateFromImage(QByteArray("\x89PNG", 4), u"image/png"_s, {{u"qa"_s, 1}}).items;
    ASSERT_EQ(items.size(), 1);
    const auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    const ordered_json& first = requests[0].json["messages"];
    EXPECT_EQ(first[0]["content"], AiPrompts::imagePrompt().toStdString());
    // The four image bytes encode to iVBORw==, one full group of three bytes plus a single byte
    // padded with two signs.
    EXPECT_EQ(first[1]["content"],
              ordered_json::parse(R"([{"type":"text","text":"请提取这张图片中的所有文字内容并整理："},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}}])"));
    // The second call works on the transcribed text in the ordinary qa prompt.
    EXPECT_EQ(requests[1].messageText("user"), AiPrompts::qaGeneratePrompt(u"图中文字"_s).toStdString());
}

} // namespace
} // namespace bw

namespace bw {
namespace {

// A text past what a card holds, in any place it would be stored, leaves
// its item out; the others keep ids in a row.
TEST_F(AiGeneratorTest, ItemsWithATextPastTheCardCapAreLeftOutAndCounted)
{
    // 1,048,577 characters, one more than 1 MiB.
    const std::string tooLong(1024 * 1024 + 1, 'a');
    ordered_json qa = ordered_json::array({qaElement(1),
                                           {{"question", "问"}, {"answer", tooLong}},
                                           {{"question", tooLong}, {"answer", "答"}},
                                           qaElement(2)});
    // Here the long text sits inside an option, which is stored through extra, so the check has to
    // look there as well as at stem and answer.
    ordered_json choice = ordered_json::array(
        {{{"stem", "题"}, {"options", {"A. " + tooLong, "B. 否"}}, {"correct", "A"}},
         {{"stem", "题二"}, {"options", {"A. 是", "B. 否"}}, {"correct", "B"}}});
    m_fake.enqueue(FakeModelReply::chat(qa.dump()));
    m_fake.enqueue(FakeModelReply::chat(choice.dump()));

    // The counts 4 and 2 equal the elements sent, so only the length can remove an item.
    const AiGeneration generation = generator().generateFromText(u"t"_s, {{u"qa"_s, 4}, {u"choice"_s, 2}});
    // Two qa elements and one choice are counted.
    EXPECT_EQ(generation.tooLong, 3);
    QStringList kept;
    for (const GeneratedItem& item : generation.items)
        kept << item.id + u':' + item.stem;
    // 问2 was the fourth element but gets d2: ids are given to kept items only.
    EXPECT_EQ(kept, (QStringList{u"d1:问1"_s, u"d2:问2"_s, u"d3:题二"_s}));
}

} // namespace
} // namespace bw
