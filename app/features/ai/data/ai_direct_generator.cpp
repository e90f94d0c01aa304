/*
 * Turns source text or an image into question items by asking the model once per requested type.
 * An image is first transcribed by a call of its own, and the transcript then follows the same
 * path as text. Each reply is parsed, its elements are checked against the shape of their type,
 * rebuilt into a common form and turned into items. Items too long for a card are counted instead
 * of returned.
 */
#include "app/features/ai/data/ai_direct_generator.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/features/ai/data/document_text.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/domain/ai_messages.h"
#include "app/features/ai/domain/ai_prompts.h"
#include "app/shared/card_markdown/card_markdown.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

// Bounds for the count asked of the model per type, applied in generateByTypes.
constexpr int minPerType = 1;
constexpr int maxPerType = 50;

bool isText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

bool isList(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_array();
}

// The value under key unless it is missing or null.
std::optional<Json> present(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return *it;
}

// Whether any text the item's cards would hold passes the card limit: the
// question, the answer, and the extra as it is stored.
bool passesCardLimit(const GeneratedItem& item)
{
    // The extra is measured as dumped JSON, so its keys, quotes and brackets count towards the
    // limit too.
    if (exceedsCardTextLimit(item.stem) || (item.answer && exceedsCardTextLimit(*item.answer)))
        return true;
    return item.extra && exceedsCardTextLimit(platform::dumpJson(*item.extra));
}

Json message(const char* role, Json content)
{
    return Json{{"role", role}, {"content", std::move(content)}};
}

} // namespace

AiDirectGenerator::AiDirectGenerator(AiModelConfig config, AiChatTimeouts timeouts,
                                     std::optional<platform::http::CancelToken> cancel)
    : m_config(std::move(config))
    , m_timeouts(timeouts)
    , m_cancel(std::move(cancel))
{
}

AiDirectGenerator::~AiDirectGenerator() = default;

AiChatClient& AiDirectGenerator::client()
{
    // Created on first use and then reused. A base without a host therefore throws from the first
    // generation, not from this class's constructor, and extracting text from a file needs no
    // valid configuration.
    if (!m_client)
        m_client = std::make_unique<AiChatClient>(m_config, m_timeouts, m_cancel);
    return *m_client;
}

AiGeneration AiDirectGenerator::generateFromText(const QString& text, const NoteTypeCounts& counts)
{
    return generateByTypes(text, counts);
}

AiGeneration AiDirectGenerator::generateFromImage(const QByteArray& bytes, const QString& mimeType,
                                                  const NoteTypeCounts& counts)
{
    const Json messages = Json::array({message("system", platform::toUtf8(AiPrompts::imagePrompt())),
                                       message("user",
                                               Json::array({AiChatClient::textPart(AiPrompts::imageInstruction()),
                                                            AiChatClient::imagePart(bytes, mimeType)}))});
    const QString transcript = client().chatCompletion(messages);
    // The transcript is held to the same length limit as text passed in directly.
    return generateByTypes(transcript, counts);
}

QString AiDirectGenerator::extractTextFromFile(const QString& path, const std::function<bool()>& stopped)
{
    return DocumentText::extract(path, stopped);
}

AiGeneration AiDirectGenerator::generateByTypes(const QString& text, const NoteTypeCounts& counts)
{
    // Checked before any request for the items is made. Text exactly at the limit passes, and the
    // message gives the limit in units of ten thousand characters.
    if (text.size() > maxSourceTextChars)
        throw AiInputException(ai_messages::sourceTooLong.arg(maxSourceTextChars / 10'000));
    AiGeneration out;
    int k = 1;
    for (const auto& [type, count] : counts) {
        // A count of 0 becomes 1 and 80 becomes 50, so a type is skipped only by leaving it out of
        // counts.
        const int n = std::clamp(count, minPerType, maxPerType);
        for (const Json& element : generateOneType(text, type, n)) {
            // The number runs on across types and advances only for kept items. If the candidate
            // for d2 is too long, the next one takes d2, so the ids have no gaps.
            GeneratedItem item = GeneratedItem::fromJson(wrapExtra(element, type, u"d"_s + QString::number(k)));
            if (passesCardLimit(item)) {
                ++out.tooLong;
                continue;
            }
            ++k;
            out.items.append(std::move(item));
        }
    }
    return out;
}

QList<Json> AiDirectGenerator::generateOneType(const QString& text, const QString& type, int count)
{
    const Json messages = Json::array({message("system", platform::toUtf8(AiPrompts::systemMessageFor(type, count))),
                                       message("user", platform::toUtf8(AiPrompts::promptFor(type, text)))});
    // A failed call is not caught here: it ends the whole generation, and items of earlier types
    // are not returned. Only an unreadable answer is passed over.
    const QString reply = client().chatCompletion(messages);
    Json array;
    try {
        array = AiPrompts::parseJsonArray(reply);
    } catch (const AiFormatException&) {
        return {}; // no readable array: nothing of this type, the next type still runs
    }
    QList<Json> out;
    for (const Json& element : array) {
        // The model may send more than asked. Only valid elements use up a place: with count 3 and
        // five elements of which the first is malformed, the second to fourth are kept.
        if (out.size() >= count)
            break;
        if (element.is_object() && isValidForType(element, type))
            out.append(element);
    }
    return out;
}

bool AiDirectGenerator::isValidForType(const Json& element, const QString& type)
{
    if (!element.is_object())
        return false;
    if (type == u"choice"_s) {
        // The correct options may be a list or a single string; both pass and are handed on
        // unchanged by wrapExtra.
        const auto correct = element.find("correct");
        return isText(element, "stem") && isList(element, "options") && correct != element.end()
            && (correct->is_array() || correct->is_string());
    }
    if (type == u"fill_blank"_s)
        return isText(element, "stem") && isList(element, "blanks");
    // An answer that is no text (a number, a list) is dropped like any other bad shape.
    return isText(element, "question") && isText(element, "answer");
}

// Builds the form that GeneratedItem::fromJson is given, whichever keys the type uses. The id and
// type come from the caller, not from the model's reply.
Json AiDirectGenerator::wrapExtra(const Json& element, const QString& type, const QString& id)
{
    Json out = Json::object();
    out["id"] = platform::toUtf8(id);
    out["noteType"] = platform::toUtf8(type);
    // A stem wins over a question. Types checked by question and answer normally arrive here with
    // only the latter key.
    out["stem"] = present(element, "stem").value_or(present(element, "question").value_or(Json("")));
    out["answer"] = present(element, "answer").value_or(Json(""));
    if (type == u"choice"_s) {
        out["extra"] = Json{{"options", present(element, "options").value_or(Json::array())},
                            {"correct", present(element, "correct").value_or(Json::array())},
                            {"analysis", present(element, "analysis").value_or(Json(""))}};
    } else if (type == u"fill_blank"_s) {
        out["extra"] = Json{{"blanks", present(element, "blanks").value_or(Json::array())}};
    }
    // The key is present even without a value, as null.
    out["difficulty"] = present(element, "difficulty").value_or(Json(nullptr));
    return out;
}

} // namespace bw
