#pragma once

#include <map>
#include <string>

#include "tests/support/fake_service/fake_envelope.h"

namespace bw::test {

// The service's folders (folders and notes) and cards, in their payload shape
// (camelCase), by id. Reach it with state.part<FakeNotesData>().
struct FakeNotesData
{
    std::map<std::string, Json> folders;
    std::map<std::string, Json> cards;
};

} // namespace bw::test
