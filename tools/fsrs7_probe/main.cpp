#include <iostream>
#include <string>

#include "tools/fsrs7_probe/fsrs7_probe.h"

// Reads one JSON case per line on standard input and prints the four FSRS-7
// outcomes per line, so the scheduler can be compared with an independent
// computation.
int main()
{
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::cout << bw::tools::fsrs7ProbeLine(line) << '\n' << std::flush;
    }
    return 0;
}
