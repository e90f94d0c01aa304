/*
 * Turns one JSON case into one line of JSON holding the scheduler's four next states, or an error.
 * The readers check and convert the fields, the scheduler computes, and toJson writes each state.
 * Readers report bad input by throwing, and fsrs7ProbeLine catches that in one place, so a bad
 * case yields an error line instead of ending the run.
 */
#include "tools/fsrs7_probe/fsrs7_probe.h"

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/features/algorithm/domain/fsrs7_scheduler.h"

namespace bw::tools {

namespace {

using Json = nlohmann::ordered_json;

// Integers pass too and are converted; a missing key, null or a numeric string throws.
double requireNumber(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a number");
    return it->get<double>();
}

Fsrs7Weights readWeights(const Json& c)
{
    // Missing and null both mean the default weights. A list must be complete, as no gaps are
    // filled from the defaults.
    const auto it = c.find("weights");
    if (it == c.end() || it->is_null())
        return fsrs7DefaultWeights;
    if (!it->is_array() || it->size() != fsrs7DefaultWeights.size())
        throw std::invalid_argument("\"weights\" must be a list of 34 numbers");
    Fsrs7Weights w{};
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (!(*it)[i].is_number())
            throw std::invalid_argument("\"weights\" must be a list of 34 numbers");
        w[i] = (*it)[i].get<double>();
    }
    return w;
}

// Missing and null both give no prior state; an object must have all three numbers.
std::optional<Fsrs7MemoryState> readState(const Json& c)
{
    const auto it = c.find("state");
    if (it == c.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        throw std::invalid_argument("\"state\" must be null or an object");
    return Fsrs7MemoryState{requireNumber(*it, "stability"), requireNumber(*it, "difficulty"),
                            requireNumber(*it, "stabilityFast")};
}

Json toJson(const Fsrs7ItemState& item)
{
    // The ordered JSON type keeps keys in the order written here, so output lines compare as text.
    return Json{{"stability", item.state.S},
                {"difficulty", item.state.D},
                {"stabilityFast", item.state.S_fast},
                {"interval", item.interval}};
}

} // namespace

std::string fsrs7ProbeLine(const std::string& line)
{
    try {
        const Json c = Json::parse(line);
        if (!c.is_object())
            throw std::invalid_argument("a case must be a JSON object");
        // C++ leaves the order of these argument calls open, so with several bad fields the one
        // reported may vary.
        const Fsrs7NextStates next = Fsrs7Scheduler::nextStatesWithElapsedDays(
            readWeights(c), readState(c), requireNumber(c, "elapsedDays"), requireNumber(c, "retention"));
        return Json{{"again", toJson(next.again)},
                    {"hard", toJson(next.hard)},
                    {"good", toJson(next.good)},
                    {"easy", toJson(next.easy)}}
            .dump();
    } catch (const std::exception& e) {
        // The message may quote bytes of the input that are not valid UTF-8. A strict dump would
        // throw on them from inside this handler; replace substitutes them.
        return Json{{"error", e.what()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

} // namespace bw::tools
