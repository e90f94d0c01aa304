// Runs the two-device reliability workload over many seeds and reports how
// many ran and which failed:  bench_sync_soak --seeds 2000 [--first 1]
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
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seeds") == 0)
            seeds = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--first") == 0)
            first = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    // The cycle's diagnostic lines go to standard output; the report goes to
    // standard error so it stays readable.
    std::freopen("/dev/null", "w", stdout);
    std::uint32_t failed = 0;
    for (std::uint32_t seed = first; seed < first + seeds; ++seed) {
        const bw::test::TwoDeviceOutcome outcome = bw::test::runTwoDevices(seed);
        if (!outcome.ok()) {
            ++failed;
            std::fprintf(stderr, "seed %u failed:\n", seed);
            for (const std::string& f : outcome.failures)
                std::fprintf(stderr, "  %s\n", f.c_str());
        }
    }
    std::fprintf(stderr, "seeds run: %u, failures: %u\n", seeds, failed);
    return failed == 0 ? 0 : 1;
}
