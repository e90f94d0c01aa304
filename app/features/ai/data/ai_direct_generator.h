#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/features/ai/data/ai_chat_client.h"
#include "app/features/ai/domain/ai_model_config.h"
#include "app/features/ai/domain/generated_item.h"
#include "platform/json/json.h"

namespace bw {

// Turns one source into generated items: one model call per requested type,
// in the order of the counts. Blocks: run it on a worker. A failed call ends
// the whole generation (AiChatException); a reply without a readable array
// gives no items of its type.
class AiDirectGenerator
{
public:
    // A cancelled token stops the call under way and every later one.
    explicit AiDirectGenerator(AiModelConfig config, AiChatTimeouts timeouts = {},
                               std::optional<platform::http::CancelToken> cancel = std::nullopt);
    ~AiDirectGenerator();

    [[nodiscard]] AiGeneration generateFromText(const QString& text, const NoteTypeCounts& counts);
    // One more call first, which transcribes the image.
    [[nodiscard]] AiGeneration generateFromImage(const QByteArray& bytes, const QString& mimeType,
                                                 const NoteTypeCounts& counts);
    // The text of a document (see document_text.h).
    [[nodiscard]] static QString extractTextFromFile(const QString& path, const std::function<bool()>& stopped = {});

    // Items with a text past what a card may hold are counted, not kept:
    // their cards could be neither stored nor opened. A text past
    // maxSourceTextChars is refused (AiInputException) before any call.
    [[nodiscard]] AiGeneration generateByTypes(const QString& text, const NoteTypeCounts& counts);
    // At most count elements of the right shape, in reply order.
    [[nodiscard]] QList<platform::Json> generateOneType(const QString& text, const QString& type, int count);

    [[nodiscard]] static bool isValidForType(const platform::Json& element, const QString& type);
    [[nodiscard]] static platform::Json wrapExtra(const platform::Json& element, const QString& type,
                                                  const QString& id);

private:
    AiChatClient& client();

    AiModelConfig m_config;
    AiChatTimeouts m_timeouts;
    std::optional<platform::http::CancelToken> m_cancel;
    std::unique_ptr<AiChatClient> m_client; // built at the first call
};

} // namespace bw
