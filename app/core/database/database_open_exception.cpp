/*
 * Hands the message to the base class and keeps the failure kind.
 */
#include "app/core/database/database_open_exception.h"

#include <utility>

namespace bw {

DatabaseOpenException::DatabaseOpenException(DatabaseOpenFailure failure, QString message)
    : AppException(std::move(message))
    , m_failure(failure)
{
}

} // namespace bw
