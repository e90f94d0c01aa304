#include <string>
#include <vector>

#include <QtGlobal>

#include <gtest/gtest.h>

#include "tests/support/sync/two_device_run.h"

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Both devices and the service end with the same rows, empty journals, the
// last write of every entity and no deleted note alive, whatever the faults.
TEST(TwoDeviceSync, ConvergesUnderInjectedFaults)
{
    constexpr std::uint32_t seeds = 24;
    // Found by the soak: a second device confirming its own edit of a note
    // once ended the first device's pending creation of it.
    const std::vector<std::uint32_t> found = {1761, 8692};
    std::vector<std::uint32_t> run;
    if (const std::uint32_t only = qEnvironmentVariableIntValue("BW_SYNC_SEED")) {
        run.push_back(only);
    } else {
        for (std::uint32_t seed = 1; seed <= seeds; ++seed)
            run.push_back(seed);
        run.insert(run.end(), found.begin(), found.end());
    }
    for (const std::uint32_t seed : run) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bw::test::TwoDeviceOutcome outcome = bw::test::runTwoDevices(seed);
        EXPECT_TRUE(outcome.ok()) << joined(outcome.failures);
        EXPECT_GT(outcome.writes, 0);
    }
}

} // namespace
