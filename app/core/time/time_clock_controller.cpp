/*
 * Reads the clock configuration from the settings and installs the matching process-wide
 * TimeClock. load replaces both the held configuration and the clock; advanceAfterReview then
 * moves that clock by the held number of days. m_mutex guards only m_config, as TimeClock has a
 * lock of its own.
 */
#include "app/core/time/time_clock_controller.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include <QString>

#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "app/core/time/time_clock.h"
#include "platform/core/app_exception.h"

namespace bw {

namespace {

using Json = nlohmann::ordered_json;

const QString configKey = QStringLiteral("time_clock_config");

[[noreturn]] void wrongType(const char* key)
{
    throw AppException(QStringLiteral("时钟配置 %1 的类型不正确").arg(QString::fromUtf8(key)));
}

// Numbers are truncated toward zero; one outside the int range cannot be a day count.
int readDays(const Json& json, const char* key, int fallback)
{
    const auto it = json.find(key);
    if (it == json.end())
        return fallback;
    if (!it->is_number())
        wrongType(key);
    const double truncated = std::trunc(it->get<double>());
    // Checked before the cast, which is undefined for a double outside the int range. Written as a
    // negated "inside" test so that NaN is refused too; 2.9 becomes 2 and -2.9 becomes -2.
    if (!(truncated >= std::numeric_limits<int>::min() && truncated <= std::numeric_limits<int>::max()))
        wrongType(key);
    return static_cast<int>(truncated);
}

} // namespace

TimeClockConfig TimeClockConfig::fromJson(const Json& json)
{
    TimeClockConfig config;
    if (!json.is_object())
        return config;
    if (const auto it = json.find("enabled"); it != json.end()) {
        if (!it->is_boolean())
            wrongType("enabled");
        config.enabled = it->get<bool>();
    }
    config.offsetDays = readDays(json, "offsetDays", config.offsetDays);
    config.advanceDaysOnReview = readDays(json, "advanceDaysOnReview", config.advanceDaysOnReview);
    return config;
}

Json TimeClockConfig::toJson() const
{
    return Json{{"enabled", enabled}, {"offsetDays", offsetDays}, {"advanceDaysOnReview", advanceDaysOnReview}};
}

TimeClockController& TimeClockController::instance()
{
    static TimeClockController controller;
    return controller;
}

void TimeClockController::load()
{
    // Starts from the configuration held now, so an absent row or a throw from fromJson leaves it
    // whole, never half replaced.
    TimeClockConfig config = this->config();
    try {
        const Json stored = StorageService().get(configKey);
        if (stored.is_object())
            config = TimeClockConfig::fromJson(stored);
    } catch (const std::exception&) {
        // No database or a field of the wrong type: the clock runs as configured before.
    }
    {
        std::scoped_lock lock(m_mutex);
        m_config = config;
    }
    // A new clock starts at offsetDays again, so loading a second time drops the advances made
    // since.
    if (config.enabled)
        TimeClock::setInstance(std::make_shared<OffsetTimeClock>(config.offsetDays));
    else
        TimeClock::setInstance(std::make_shared<RealTimeClock>());
}

void TimeClockController::advanceAfterReview()
{
    const std::shared_ptr<TimeClock> clock = TimeClock::instance();
    // The installed clock decides, not the enabled flag: on the real clock nothing moves. With the
    // defaults, one review takes an offset of 60 to 63; zero or negative steps are ignored by
    // advanceDays.
    if (auto* offset = dynamic_cast<OffsetTimeClock*>(clock.get()))
        offset->advanceDays(config().advanceDaysOnReview);
}

TimeClockConfig TimeClockController::config() const
{
    std::scoped_lock lock(m_mutex);
    return m_config;
}

void TimeClockController::resetForTesting()
{
    {
        std::scoped_lock lock(m_mutex);
        m_config = {};
    }
    TimeClock::setInstance(std::make_shared<RealTimeClock>());
}

} // namespace bw
