#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json.h"

// One row of a reader table: the input map, the key of the written shape to
// look at, and that value's JSON text; "!" means the read must fail.
struct ReadCase
{
    const char* input;
    const char* key;
    const char* expected;
};

// Reads each input with Record::fromJson and writes it back with `write`.
template <typename Record, typename Write, size_t N>
void checkReadTable(const ReadCase (&cases)[N], Write write)
{
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.key);
        const bw::platform::Json input = bw::platform::Json::parse(c.input);
        if (std::string_view(c.expected) == "!") {
            EXPECT_THROW((void)Record::fromJson(input), bw::platform::JsonReadError);
            continue;
        }
        EXPECT_EQ(write(Record::fromJson(input)).at(c.key).dump(), c.expected);
    }
}
