/*
 * Builds the texts sent to the model and cuts the JSON array out of what comes back. promptFor
 * picks the prompt for a question type, and systemMessageFor states the same type together with
 * the number of items. The prompts demand a bare JSON array, yet parseJsonArray still copes with a
 * code fence or prose around it. The functions share no state.
 */
#include "app/features/ai/domain/ai_prompts.h"

#include <nlohmann/json.hpp>

#include "app/features/ai/domain/ai_messages.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString fence = u"```"_s;

// The content goes last, after the instructions and a heading that marks where the material
// starts.
QString withContent(const QString& head, const QString& content)
{
    return head + u"\n\n待分析内容：\n"_s + content;
}

} // namespace

// The sample at the end names the keys the model is to use, so renaming one changes the shape of
// the reply. The total number of questions is not set here but in systemMessageFor.
QString AiPrompts::qaGeneratePrompt(const QString& content)
{
    return withContent(
        u"你是一个专业的知识整理与问答生成助手。请分析以下内容，生成用于记忆复习的问答题。\n"
        "要求：\n"
        "1. 先将内容拆分为原子性的知识点（每个知识点可以独立理解和记忆），保留原始内容中的关键术语和定义\n"
        "2. 每个知识点生成 1-3 个问答题\n"
        "3. 统一输出问答题形式，以\"什么是...\"、\"为什么...\"、\"如何...\"等疑问句提问，答案为完整的陈述性解答\n"
        "4. 如果内容本身是试卷/试题：\n"
        "   - 原本就是问答题/简答题/论述题的，保留原题目和参考答案\n"
        "   - "
        "选择题、判断题、填空题等其他题型，转换为问答题（如选择题\"以下哪个是...\"改为\"什么是...\"并给出完整答案）\n"
        "5. 问题应当明确、具体，答案应当准确、完整\n"
        "6. 按JSON数组格式输出，不要输出其他任何内容\n"
        "\n"
        "输出格式：\n"
        "[{\"question\": \"问题\", \"answer\": \"答案\", \"difficulty\": \"easy/medium/hard\"}]"_s,
        content);
}

QString AiPrompts::choiceGeneratePrompt(const QString& content)
{
    return withContent(
        u"你是一个专业的知识整理与选择题生成助手。请分析以下内容，生成用于记忆复习的单选题。\n"
        "要求：\n"
        "1. 先将内容拆分为原子性的知识点（每个知识点可以独立理解和记忆）\n"
        "2. 每个知识点生成 1 道单选题（4 个选项 A/B/C/D，只有 1 个正确答案）\n"
        "3. 选项应具备迷惑性但不能同义重复\n"
        "4. 提供简明解析说明正确答案依据\n"
        "5. 按JSON数组格式输出，不要输出其他任何内容\n"
        "\n"
        "输出格式：\n"
        "[{\"stem\": \"题干\", \"options\": [{\"key\": \"A\", \"text\": \"...\"}, {\"key\": \"B\", \"text\": \"...\"}, "
        "{\"key\": \"C\", \"text\": \"...\"}, {\"key\": \"D\", \"text\": \"...\"}], \"correct\": [\"A\"], "
        "\"analysis\": \"解析\", \"difficulty\": \"easy/medium/hard\"}]"_s,
        content);
}

// The blanks are listed in the sample as an array of their own, each with its accepted answers,
// while the stem marks their places with ___.
QString AiPrompts::fillBlankGeneratePrompt(const QString& content)
{
    return withContent(
        u"你是一个专业的知识整理与填空题生成助手。请分析以下内容，生成用于记忆复习的填空题。\n"
        "要求：\n"
        "1. 先将内容拆分为原子性的知识点（每个知识点可以独立理解和记忆）\n"
        "2. 每个知识点生成 1 道填空题，用 ___ 表示需要填写的空格，每道 1-3 个空\n"
        "3. 每个空提供唯一标准答案（数组可放等价答案），可附简短提示\n"
        "4. 按JSON数组格式输出，不要输出其他任何内容\n"
        "\n"
        "输出格式：\n"
        "[{\"stem\": \"题干，用___表示空格\", \"blanks\": [{\"answers\": [\"标准答案\"], \"hint\": \"提示\"}], "
        "\"difficulty\": \"easy/medium/hard\"}]"_s,
        content);
}

QString AiPrompts::promptFor(const QString& type, const QString& content)
{
    if (type == u"choice"_s)
        return choiceGeneratePrompt(content);
    if (type == u"fill_blank"_s)
        return fillBlankGeneratePrompt(content);
    return qaGeneratePrompt(content);
}

// A type that is none of the three gets the general word for questions, whereas promptFor treats
// it as question-and-answer.
QString AiPrompts::systemMessageFor(const QString& type, int count)
{
    QString role = u"题目"_s;
    if (type == u"choice"_s)
        role = u"单选题"_s;
    else if (type == u"fill_blank"_s)
        role = u"填空题"_s;
    else if (type == u"qa"_s)
        role = u"问答题"_s;
    return u"你是一个专业的"_s + role + u"生成助手。请严格按 JSON 数组格式输出，共生成 "_s + QString::number(count)
        + u" 道。\n只输出 JSON 数组，不要任何解释、前后缀或 markdown 代码块标记。"_s;
}

QString AiPrompts::imagePrompt()
{
    return u"你是一个专业的内容分析助手。请仔细分析这张图片，提取其中的所有文字和关键信息。\n"
           "如果是教材/笔记/题目，请按学科知识体系整理内容。\n"
           "如果是公式或图表，请用文字描述其含义。\n"_s;
}

QString AiPrompts::imageInstruction()
{
    return u"请提取这张图片中的所有文字内容并整理："_s;
}

// Works in two steps: first an opening fence line and the text from the last fence on are removed,
// then the part between the outermost square brackets is parsed.
platform::Json AiPrompts::parseJsonArray(const QString& reply)
{
    QString text = reply.trimmed();
    if (text.startsWith(fence)) {
        // The whole first line is dropped, so a language tag such as "json" after the fence goes
        // with it.
        const qsizetype lineEnd = text.indexOf(u'\n');
        text = lineEnd < 0 ? text : text.mid(lineEnd + 1);
        // Searching from the end leaves a fence inside one of the JSON strings untouched.
        if (const qsizetype close = text.lastIndexOf(fence); close >= 0)
            text = text.left(close);
        text = text.trimmed();
    }
    // The first "[" and the last "]" bound the array: in "x [1] y" they are at 2 and 4, so 3
    // characters are taken. Brackets in the wrong order count as no array.
    const qsizetype open = text.indexOf(u'[');
    const qsizetype end = text.lastIndexOf(u']');
    if (open < 0 || end < 0 || open > end)
        throw AiFormatException(ai_messages::noJsonArray);
    const std::optional<platform::Json> value = platform::parseJson(text.mid(open, end - open + 1));
    if (!value)
        throw AiFormatException(ai_messages::noJsonArray);
    if (!value->is_array())
        throw AiFormatException(ai_messages::notJsonArray);
    return *value;
}

} // namespace bw
