#include "app/core/time/time_clock.h"
#include "platform/core/time_units.h"

#include <cstdint>
#include <mutex>
#include <utility>

namespace bw {

namespace {

using platform::secondsPerDay;

std::mutex s_mutex;
std::shared_ptr<TimeClock> s_instance = std::make_shared<RealTimeClock>(); // guarded by s_mutex

} // namespace

std::shared_ptr<TimeClock> TimeClock::instance()
{
    std::scoped_lock lock(s_mutex);
    return s_instance;
}

void TimeClock::setInstance(std::shared_ptr<TimeClock> clock)
{
    std::scoped_lock lock(s_mutex);
    s_instance = clock ? std::move(clock) : std::make_shared<RealTimeClock>();
}

QDateTime RealTimeClock::now() const
{
    return QDateTime::currentDateTime();
}

// Days of 86,400 seconds, not calendar days: across a daylight-saving change the
// local hour moves by one.
QDateTime OffsetTimeClock::now() const
{
    return QDateTime::currentDateTime().addSecs(secondsPerDay * m_offsetDays.load());
}

void OffsetTimeClock::advanceDays(int days)
{
    if (days > 0)
        m_offsetDays.fetch_add(days);
}

} // namespace bw
