#include <string>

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
    const std::uint32_t only = qEnvironmentVariableIntValue("BW_SYNC_SEED");
    for (std::uint32_t seed = only ? only : 1; seed <= (only ? only : seeds); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bw::test::TwoDeviceOutcome outcome = bw::test::runTwoDevices(seed);
        EXPECT_TRUE(outcome.ok()) << joined(outcome.failures);
        EXPECT_GT(outcome.writes, 0);
    }
}

} // namespace
