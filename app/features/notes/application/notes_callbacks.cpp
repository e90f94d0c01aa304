/*
 * Routes a failed operation's error to the caller's handler, or to the error log when that handler
 * is empty.
 */
#include "app/features/notes/application/notes_callbacks.h"

#include "app/features/notes/application/notes_state_messages.h"
#include "app/utils/logging/app_logger.h"

namespace bw {

void deliverFailure(const OnFailure& onFailure, const AppException& error)
{
    if (onFailure)
        onFailure(error);
    else
        AppLogger::e(notes_state_messages::unhandledFailure, error.message());
}

} // namespace bw
