#pragma once

#include <atomic>
#include <memory>

#include <QDateTime>

namespace bw {

// The application's "now" for scheduling: the real time, or a simulated date some
// whole days ahead. Read from any thread.
class TimeClock
{
public:
    virtual ~TimeClock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;

    // The process-wide clock; a RealTimeClock until another is installed.
    [[nodiscard]] static std::shared_ptr<TimeClock> instance();
    static void setInstance(std::shared_ptr<TimeClock> clock);
};

class RealTimeClock final : public TimeClock
{
public:
    [[nodiscard]] QDateTime now() const override;
};

class OffsetTimeClock final : public TimeClock
{
public:
    explicit OffsetTimeClock(int offsetDays)
        : m_offsetDays(offsetDays)
    {
    }

    [[nodiscard]] QDateTime now() const override;
    [[nodiscard]] int offsetDays() const { return m_offsetDays.load(); }
    void advanceDays(int days); // only forward

private:
    std::atomic<int> m_offsetDays;
};

} // namespace bw
