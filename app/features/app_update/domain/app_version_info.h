#pragma once

#include <optional>

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// The service's answer to a version check.
struct AppVersionInfo
{
    bool hasUpdate = false;
    bool forceUpdate = false;
    QString latestVersion;
    std::optional<QString> updateContent;
    std::optional<QString> storeUrl;
    std::optional<QString> downloadUrl;

    // None when a known field is present with the wrong type.
    [[nodiscard]] static std::optional<AppVersionInfo> fromJson(const nlohmann::ordered_json& json);
    bool operator==(const AppVersionInfo&) const = default;
};

// The running program's version and build, from its product version "1.0.0+1".
struct AppVersion
{
    QString version;
    int buildNumber = 0;

    [[nodiscard]] static AppVersion parse(const QString& productVersion);
    // The version this program carries in its version resource.
    [[nodiscard]] static AppVersion current();
    bool operator==(const AppVersion&) const = default;
};

} // namespace bw
