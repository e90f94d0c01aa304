/*
 * Keeps a UTF-8 copy so what()'s pointer outlives the call.
 */
#include "platform/core/app_exception.h"

#include <utility>

namespace bw {

AppException::AppException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toStdString())
{
}

} // namespace bw
