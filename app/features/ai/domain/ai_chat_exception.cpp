/*
 * Gives the missing-configuration exception its fixed user-facing text from ai_messages.
 */
#include "app/features/ai/domain/ai_chat_exception.h"

#include "app/features/ai/domain/ai_messages.h"

namespace bw {

AiConfigMissingException::AiConfigMissingException()
    : AppException(ai_messages::configMissing)
{
}

} // namespace bw
