/*
 * Fixes the exact texts sent to the model and the way its reply is read back. The prompts are
 * compared whole, so a change of wording, a line break or a space in AiPrompts has to be repeated
 * here on purpose. The second half feeds parseJsonArray typical model replies, with code fences,
 * prose around the array or no array at all, and expects either the parsed array or an
 * AiFormatException.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/features/ai/domain/ai_prompts.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// Lets the tables and raw literals stay plain char text; they are decoded as UTF-8 before being
// compared with a QString.
QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(AiPrompts, PromptsAreTheTextsTheModelIsGivenByteForByte)
{
    // The raw literal keeps its line breaks and quotes as written, so indenting its lines would
    // change the expected text. It ends with the content itself and no line feed after it, because
    // the content is appended last.
    const QString qa = utf8(R"(你是一个专业的知识整理与问答生成助手。请分析以下内容，生成用于记忆复习的问答题。
要求：
1. 先将内容拆分为原子性的知识点（每个知识点可以独立理解和记忆），保留原始内容中的关键术语和定义
2. 每个知识点生成 1-3 个问答题
3. 统一输出问答题形式，以"什么是..."、"为什么..."、"如何..."等疑问句提问，答案为完整的陈述性解答
4. 如果内容本身是试卷/试题：
   - 原本就是问答题/简答题/论述题的，保留原题目和参考答案
   - 选择题、判断题、填空题等其他题型，转换为问答题（如选择题"以下哪个是..."改为"什么是..."并给出完整答案）
5. 问题应当明确、具体，答案应当准确、完整
6. 按JSON数组格式输出，不要输出其他任何内容

输出格式：
[{"question": "问题", "answer": "答案", "difficulty": "easy/medium/hard"}]

待分析内容：
内容X)");
    const QString choice = utf8(R"(你是一个专业的知识整理与选择题生成助手。请分析以下内容，生成用于记忆复习的单选题。
要求：
1. 先将内容拆分为原子性的知识点（每个知识点可以独立理解和记忆）
2. 每个知识点生成 1 道单选题（4 个选项 A/B/C/D，只有 1 个正确答案）
3. 选项应具备迷惑性但不能同义重复
4. 提供简明解析说明正确答案依据
5. 按JSON数组格式输出，不要输出其他任何内容

输出格式：
[{"stem": "题干", "options": [{"key": "A", "text": "..."}, {"key": "B", "text": "..."}, {"key": "C", "text": "..."}, {"key": "D", "text": "..."}], "correct": ["A"], "analysis": "解析", "difficulty": "easy/medium/hard"}]

待分析内容：
内容X)");
    const QString fill = utf8(R"(你是一个专业的知识整理与填空题生成助手。请分析以下内容，生成用于记忆复习的填空题。
要求：
1. 先将内容拆分为原子性的知识点（每个知识点可以独立理解和记忆）
2. 每个知识点生成 1 道填空题，用 ___ 表示需要填写的空格，每道 1-3 个空
3. 每个空提供唯一标准答案（数组可放等价答案），可附简短提示
4. 按JSON数组格式输出，不要输出其他任何内容

输出格式：
[{"stem": "题干，用___表示空格", "blanks": [{"answers": ["标准答案"], "hint": "提示"}], "difficulty": "easy/medium/hard"}]

待分析内容：
内容X)");
    EXPECT_EQ(AiPrompts::promptFor(u"qa"_s, u"内容X"_s), qa);
    EXPECT_EQ(AiPrompts::promptFor(u"choice"_s, u"内容X"_s), choice);
    EXPECT_EQ(AiPrompts::promptFor(u"fill_blank"_s, u"内容X"_s), fill);
    // An unknown type gets the question-and-answer prompt. systemMessageFor treats the same
    // situation differently: its "essay" case below gets a neutral role name instead.
    EXPECT_EQ(AiPrompts::promptFor(u"other"_s, u"内容X"_s), qa);
}

TEST(AiPrompts, ImagePromptsAreTheTextsTheModelIsGivenByteForByte)
{
    // The image prompt ends with a line feed and the short instruction does not; both are part of
    // the comparison.
    EXPECT_EQ(AiPrompts::imagePrompt(),
              utf8("你是一个专业的内容分析助手。请仔细分析这张图片，提取其中的所有文字和关键信息。\n"
                   "如果是教材/笔记/题目，请按学科知识体系整理内容。\n"
                   "如果是公式或图表，请用文字描述其含义。\n"));
    EXPECT_EQ(AiPrompts::imageInstruction(), utf8("请提取这张图片中的所有文字内容并整理："));
}

TEST(AiPrompts, SystemMessageNamesTheRoleAndTheCount)
{
    struct Case
    {
        const char* type;
        int count;
        const char* expected;
    };
    // The role changes with the type and the count is written into the sentence; the rest of the
    // message is the same for all four rows.
    const Case cases[] = {
        {"qa", 2,
         "你是一个专业的问答题生成助手。请严格按 JSON 数组格式输出，共生成 2 道。\n只输出 JSON "
         "数组，不要任何解释、前后缀或 markdown 代码块标记。"},
        {"choice", 1,
         "你是一个专业的单选题生成助手。请严格按 JSON 数组格式输出，共生成 1 道。\n只输出 JSON "
         "数组，不要任何解释、前后缀或 markdown 代码块标记。"},
        {"fill_blank", 50,
         "你是一个专业的填空题生成助手。请严格按 JSON 数组格式输出，共生成 50 道。\n只输出 JSON "
         "数组，不要任何解释、前后缀或 markdown 代码块标记。"},
        {"essay", 3,
         "你是一个专业的题目生成助手。请严格按 JSON 数组格式输出，共生成 3 道。\n只输出 JSON "
         "数组，不要任何解释、前后缀或 markdown 代码块标记。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(AiPrompts::systemMessageFor(utf8(c.type), c.count), utf8(c.expected));
    }
}

TEST(AiPrompts, ParseJsonArrayFindsTheArrayOrFails)
{
    // A row sets either expected or error and leaves the other null. The loop chooses its branch
    // by expected, so error is read just for the rows that must fail.
    struct Case
    {
        const char* name;
        const char* reply;
        const char* expected;
        const char* error;
    };
    // In "prose around" the array contains the text "[x]". Stopping at the first closing bracket
    // would cut the array at [{"a":"[x] and break it, so the search must reach the last one.
    // Reversed brackets and broken JSON give the same message as a reply without any array.
    const Case cases[] = {
        {"plain", R"([{"a":1}])", R"([{"a":1}])", nullptr},
        {"fence with language", "```json\n[{\"a\":1}]\n```", R"([{"a":1}])", nullptr},
        {"fence without language", "  ```\n[1,2]\n```  ", "[1,2]", nullptr},
        {"prose around", "好的，如下：\n[{\"a\":\"[x]\"}]\n希望有帮助", R"([{"a":"[x]"}])", nullptr},
        {"empty array", "[]", "[]", nullptr},
        {"no array", "抱歉，我无法完成", nullptr, "模型输出中未找到 JSON 数组"},
        {"object", R"({"items":1})", nullptr, "模型输出中未找到 JSON 数组"},
        {"brackets reversed", "] 然后 [", nullptr, "模型输出中未找到 JSON 数组"},
        {"broken json", "[{\"a\":}]", nullptr, "模型输出中未找到 JSON 数组"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(AiPrompts::parseJsonArray(utf8(c.reply)), nlohmann::ordered_json::parse(c.expected));
        } else {
            try {
                (void)AiPrompts::parseJsonArray(utf8(c.reply));
                // Reached when nothing was thrown. The catch below takes AiFormatException alone,
                // so a raw parse error from the JSON library would escape and fail the test: the
                // parser has to convert it.
                ADD_FAILURE() << "no failure";
            } catch (const AiFormatException& e) {
                EXPECT_EQ(e.message(), utf8(c.error));
            }
        }
    }
}

} // namespace
} // namespace bw
