#pragma once

#include <QList>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw::platform {

// Reads every element of a JSON list with `readOne`, skipping the elements
// whose read throws JsonReadError. A value that is not a list gives an empty list.
template <typename T, typename ReadOne>
[[nodiscard]] QList<T> readListSkippingBad(const Json& list, ReadOne readOne)
{
    QList<T> out;
    if (!list.is_array())
        return out;
    for (const Json& element : list) {
        try {
            out.append(readOne(element));
        } catch (const JsonReadError&) {
            // One unreadable item must not cost the caller the others.
        }
    }
    return out;
}

} // namespace bw::platform
