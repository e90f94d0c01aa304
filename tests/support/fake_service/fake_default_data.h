#pragma once

#include "tests/support/fake_service/fake_state.h"

namespace bw::test {

// The sample-data template the fake publishes; tests replace `data` (the
// envelope's data, any JSON); FakeFault makes the route fail.
struct FakeDefaultData
{
    FakeDefaultData();
    Json data;
    int fetchCount = 0;
};

// A small template of the given version: one folder, one note in it with a
// card, one plan and a task for the note.
[[nodiscard]] Json sampleDefaultDataTemplate(int version);

} // namespace bw::test
