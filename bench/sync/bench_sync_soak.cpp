// Runs the two-device reliability workload over many seeds and reports how
// many ran and which failed:
//   bench_sync_soak --seeds 2000 [--first 1] [--direct-writes on|off] [--direct-write-faults]
// Direct writes are on by default, as in the program while online; with
// --direct-write-faults some of them fail or lose their answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>

#include "tests/support/sync/two_device_run.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::uint32_t seeds = 1000;
    std::uint32_t first = 1;
    bw::test::TwoDeviceOptions options;
    options.directWrites = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--direct-write-faults") == 0)
            options.directWriteFaults = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seeds") == 0)
            seeds = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--first") == 0)
            first = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--direct-writes") == 0)
            options.directWrites = std::strcmp(argv[i + 1], "off") != 0;
    }
    // The cycle's diagnostic lines go to standard output; the report goes to
    // standard error so it stays readable.
    std::freopen("/dev/null", "w", stdout);
    std::uint32_t failed = 0;
    for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
        const bw::test::TwoDeviceOutcome outcome = bw::test::runTwoDevices(seed, options);
        if (!outcome.ok()) {
            ++failed;
            std::fprintf(stderr, "seed %u failed:\n", seed);
            for (const std::string& f : outcome.failures)
                std::fprintf(stderr, "  %s\n", f.c_str());
        }
    }
    std::fprintf(stderr, "seeds run: %u, direct writes %s, failures: %u\n", seeds, options.directWrites ? "on" : "off",
                 failed);
    return failed == 0 ? 0 : 1;
}
