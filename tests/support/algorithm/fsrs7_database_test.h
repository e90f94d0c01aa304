#pragma once

#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "tests/support/local_database_test.h"

namespace bw::test {

// A fresh database and an empty weight cache, so no test sees another's weights.
class Fsrs7DatabaseTest : public LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        Fsrs7ParamResolver::instance().invalidateAll();
    }
    void TearDown() override
    {
        Fsrs7ParamResolver::instance().invalidateAll();
        LocalDatabaseTest::TearDown();
    }
};

} // namespace bw::test
