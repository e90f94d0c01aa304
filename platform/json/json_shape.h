#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace bw::platform {

// The two maps every synchronised record is written as: the SQLite row
// (snake_case keys) and the service payload (camelCase keys).
enum class Shape { row, server };

// One key of a record's shapes. An empty serverKey means the row only.
template <typename T>
struct ShapeKey
{
    std::string_view rowKey;
    std::string_view serverKey;
    Json (*write)(const T& record, Shape shape);
};

// Every key of the shape, in table order, nulls included. The keys of a
// shape are distinct: each is appended without a look-up.
template <typename T>
[[nodiscard]] Json writeShape(const T& record, std::span<const ShapeKey<T>> keys, Shape shape)
{
    Json out = Json::object();
    auto& fields = out.get_ref<Json::object_t&>();
    fields.reserve(keys.size());
    for (const ShapeKey<T>& key : keys) {
        const std::string_view name = shape == Shape::row ? key.rowKey : key.serverKey;
        if (!name.empty())
            fields.emplace_back(std::string(name), key.write(record, shape));
    }
    return out;
}

} // namespace bw::platform
