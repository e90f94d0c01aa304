/*
 * Hands back a copy of a reply's JSON data once its shape is checked, and otherwise throws
 * AppException.
 */
#include "app/features/review/data/api_reply.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/features/review/data/review_messages.h"
#include "platform/http/http_types.h"

namespace bw::review_api {

platform::Json requireMap(const platform::http::Reply& reply)
{
    if (!reply.data.is_object())
        throw AppException(review_messages::unexpectedReply);
    return reply.data;
}

platform::Json requireListOfMaps(const platform::http::Reply& reply)
{
    const platform::Json& data = reply.data;
    // The array test must come first, as all_of would also walk an object's values. An empty array
    // passes.
    if (!data.is_array() || !std::all_of(data.begin(), data.end(), [](const platform::Json& e) { return e.is_object(); }))
        throw AppException(review_messages::unexpectedReply);
    return data;
}

} // namespace bw::review_api
