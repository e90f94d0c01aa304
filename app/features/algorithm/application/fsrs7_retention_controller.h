#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/core/storage/storage_service.h"

namespace bw {

inline constexpr const char* fsrs7DesiredRetentionKey = "fsrs7_desired_retention";

// The desired retention FSRS-7 schedules for. The stored value is read the
// first time it is needed, so a grading right after start-up already uses
// the user's choice, not only after the settings page has been opened.
// Safe to read and save from any thread.
class Fsrs7RetentionController
{
public:
    [[nodiscard]] static Fsrs7RetentionController& instance();

    // The current value; loads the stored one first if that has not happened yet.
    [[nodiscard]] double desiredRetention();
    // Reads the key: a stored number becomes the value (within bounds), anything
    // else leaves it; read failures are ignored.
    void load();
    // Clamps, keeps and stores the value; a storage failure propagates.
    void save(double value);
    void reset();

    // save() in two halves, for a caller that must not wait for the store:
    // the value changes at once, and the store write can follow on a worker.
    // A write whose change has been superseded is skipped, so the store ends
    // with the latest value whatever order the writes run in.
    struct Change
    {
        std::uint64_t generation = 0;
        double value = 0.9;
    };
    [[nodiscard]] Change change(double value);
    void store(const Change& change);

    void resetForTesting();

private:
    StorageService m_storage;
    std::atomic<double> m_value{0.9};
    std::atomic<bool> m_loaded{false};
    std::mutex m_mutex;
    std::uint64_t m_generation = 0; // guarded by m_mutex: bumped by every save
    // Held around the store write only, so that saves from several workers
    // reach the store in the order they were made.
    std::mutex m_writeMutex;
};

} // namespace bw
