#pragma once

// Two devices of one account against one loopback fake service: a seeded
// random workload of creates, edits, moves, deletes and gradings on both,
// with injected faults, then quiescence and the end-state checks. Shared by
// the reliability test and the soak program.

#include <cstdint>
#include <string>
#include <vector>

namespace bw::test {

struct TwoDeviceOptions
{
    int rounds = 6;         // workload rounds before quiescence
    int maxOpsPerRound = 4; // per device
    bool faults = true;
    bool crossedMove = true;        // a move on one device under a rename on the other, then a delete
    bool directWrites = false;      // each write also goes to the service at once, as while online
    bool directWriteFaults = false; // with directWrites: some fail, or land without their answer
};

struct TwoDeviceOutcome
{
    std::vector<std::string> failures; // empty: every check held
    int cycles = 0;                    // synchronisations run
    int writes = 0;                    // local changes made
    [[nodiscard]] bool ok() const { return failures.empty(); }
};

// Deterministic for a seed (the fake's answers and the devices' writes follow
// the seed; only wall-clock times differ between runs).
[[nodiscard]] TwoDeviceOutcome runTwoDevices(std::uint32_t seed, const TwoDeviceOptions& options = {});

} // namespace bw::test
