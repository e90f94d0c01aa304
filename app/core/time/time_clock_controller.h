#pragma once

#include <mutex>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// Settings key "time_clock_config"; nothing in the application writes it.
struct TimeClockConfig
{
    bool enabled = false;
    int offsetDays = 60;
    int advanceDaysOnReview = 3;

    // Throws AppException when a key holds a value of the wrong type.
    [[nodiscard]] static TimeClockConfig fromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const TimeClockConfig&) const = default;
};

// Chooses the application clock at start and, on the simulated clock, moves it
// forward after each graded review. Advances live in memory only.
class TimeClockController
{
public:
    [[nodiscard]] static TimeClockController& instance();

    // Never fails: an unreadable configuration leaves the one held before.
    void load();
    void advanceAfterReview();

    [[nodiscard]] TimeClockConfig config() const;

    // Back to the default configuration and the real clock; tests only.
    void resetForTesting();

private:
    TimeClockController() = default;

    mutable std::mutex m_mutex;
    TimeClockConfig m_config; // guarded by m_mutex
};

} // namespace bw
