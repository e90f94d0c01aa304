/*
 * Checks the type of a reply's data and returns it, or throws the same exception for each
 * mismatch.
 */
#include "app/features/notes/data/api_replies.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/features/notes/data/notes_messages.h"

namespace bw::notes_api {

platform::Json requireMap(const platform::Json& data)
{
    if (!data.is_object())
        throw AppException(notes_messages::unexpectedReply);
    return data;
}

platform::Json requireListOfMaps(const platform::Json& data)
{
    // An empty array passes; one element that is not an object fails the whole list.
    if (!data.is_array() || !std::all_of(data.begin(), data.end(), [](const platform::Json& e) { return e.is_object(); }))
        throw AppException(notes_messages::unexpectedReply);
    return data;
}

qint64 requireInteger(const platform::Json& data)
{
    // A number written with a fraction, such as 3.0, is refused too.
    if (!data.is_number_integer())
        throw AppException(notes_messages::unexpectedReply);
    return data.get<qint64>();
}

} // namespace bw::notes_api
