/*
 * Checks the shape of reply data before a caller reads from it, and throws an AppException with
 * one shared message when the shape is wrong.
 */
#include "app/core/network/service_reply.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/core/network/network_messages.h"
#include "platform/core/app_exception.h"

namespace bw::service_reply {

platform::Json requireMap(const platform::Json& data)
{
    if (!data.is_object())
        throw AppException(network_messages::unexpectedReply);
    return data;
}

platform::Json requireListOfMaps(const platform::Json& data)
{
    // An empty array passes, because all_of holds for an empty range.
    if (!data.is_array()
        || !std::all_of(data.begin(), data.end(), [](const platform::Json& e) { return e.is_object(); }))
        throw AppException(network_messages::unexpectedReply);
    return data;
}

qint64 requireInteger(const platform::Json& data)
{
    // No conversion is tried: 3.0 and "3" both fail.
    if (!data.is_number_integer())
        throw AppException(network_messages::unexpectedReply);
    return data.get<qint64>();
}

} // namespace bw::service_reply
