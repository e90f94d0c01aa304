/*
 * Hands single lines of JSON to the probe and parses the answer, which holds named outcomes for a
 * usable case and an error text for a bad one. Bad input must not throw, as that would fail the
 * test.
 */
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tools/fsrs7_probe/fsrs7_probe.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(Fsrs7Probe, AnswersACaseWithTheFourOutcomes)
{
    const Json out = Json::parse(bw::tools::fsrs7ProbeLine(R"({"state": null, "elapsedDays": 0, "retention": 0.9})"));
    ASSERT_TRUE(out.contains("good")) << out.dump();
    EXPECT_EQ(out["good"]["stability"].get<double>(), 3.9221);
    EXPECT_NEAR(out["good"]["difficulty"].get<double>(), 3.53072398, 1e-8);
    EXPECT_NEAR(out["good"]["interval"].get<double>(), 4.77772181, 1e-7);
    EXPECT_NEAR(out["easy"]["interval"].get<double>(), 53.8695132, 1e-6);
    // ordered_json keeps the keys in the order they were written, so the first one can be checked.
    EXPECT_EQ(out.begin().key(), "again");

    const Json later = Json::parse(bw::tools::fsrs7ProbeLine(
        R"({"state": {"stability": 3.9221, "difficulty": 3.53072398, "stabilityFast": 3.13768}, "elapsedDays": 1, "retention": 0.9})"));
    EXPECT_NEAR(later["good"]["stabilityFast"].get<double>(), 135.769958, 1e-5);
}

TEST(Fsrs7Probe, MalformedLinesGiveAnError)
{
    // The lines fail at different depths, from no JSON at all to an incomplete state. The last
    // contains the byte FF, which is never valid in UTF-8, and the answer must still parse.
    const char* lines[] = {
        "not json",
        "[1, 2]",
        R"({"elapsedDays": 0})",
        R"({"elapsedDays": "x", "retention": 0.9})",
        R"({"weights": [1, 2, 3], "elapsedDays": 0, "retention": 0.9})",
        R"({"state": {"stability": 1}, "elapsedDays": 0, "retention": 0.9})",
        "{\"state\": \"\xff\"}",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const Json out = Json::parse(bw::tools::fsrs7ProbeLine(line));
        ASSERT_TRUE(out.contains("error"));
        EXPECT_FALSE(out["error"].get<std::string>().empty());
    }
}

} // namespace
