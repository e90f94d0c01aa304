/*
 * Turns the JSON answer to a version check into an AppVersionInfo, and splits a product version
 * into version and build number. fromJson() first checks the listed fields against their types and
 * then reads the ones it keeps, so the readers can rely on the types. A missing or null field is
 * accepted, while a wrong type rejects the whole answer.
 */
#include "app/features/app_update/domain/app_version_info.h"

#include <nlohmann/json.hpp>

namespace bw {

namespace {

using Json = nlohmann::ordered_json;

enum class Type { boolean, text, integer };

bool hasType(const Json& value, Type type)
{
    switch (type) {
    case Type::boolean:
        return value.is_boolean();
    case Type::text:
        return value.is_string();
    case Type::integer:
        // A number written as 3.0 is parsed as floating point and is refused here.
        return value.is_number_integer() || value.is_number_unsigned();
    }
    return false;
}

struct Field
{
    const char* key;
    Type type;
};

// Fields the answer may carry; the last three are checked but not kept.
constexpr Field fields[] = {
    {"hasUpdate", Type::boolean},
    {"forceUpdate", Type::boolean},
    {"latestVersion", Type::text},
    {"updateContent", Type::text},
    {"storeUrl", Type::text},
    {"downloadUrl", Type::text},
    {"latestBuildNumber", Type::integer},
    {"minSupportedVersion", Type::text},
    {"minSupportedBuildNumber", Type::integer},
};

// get() throws on a value that is not text, so the type check in fromJson() must come first.
std::optional<QString> optionalText(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool flag(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

std::optional<AppVersionInfo> AppVersionInfo::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    for (const Field& field : fields) {
        const auto it = json.find(field.key);
        // A quoted "12" for latestBuildNumber gives no result, although that field is not kept.
        if (it != json.end() && !it->is_null() && !hasType(*it, field.type))
            return std::nullopt;
    }
    AppVersionInfo info;
    info.hasUpdate = flag(json, "hasUpdate");
    info.forceUpdate = flag(json, "forceUpdate");
    // A missing version becomes empty text; the optional fields below keep absent and empty apart.
    info.latestVersion = optionalText(json, "latestVersion").value_or(QString());
    info.updateContent = optionalText(json, "updateContent");
    info.storeUrl = optionalText(json, "storeUrl");
    info.downloadUrl = optionalText(json, "downloadUrl");
    return info;
}

// "1.0.0+1" gives "1.0.0" and build 1. Without a plus, or with a build that is not a number or
// overflows int, the build is 0.
AppVersion AppVersion::parse(const QString& productVersion)
{
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    AppVersion v;
    v.version = plus < 0 ? productVersion : productVersion.left(plus);
    if (plus >= 0) {
        bool ok = false;
        const int build = productVersion.mid(plus + 1).toInt(&ok, 10);
        v.buildNumber = ok ? build : 0;
    }
    return v;
}

AppVersion AppVersion::current()
{
    return parse(QStringLiteral(BW_PRODUCT_VERSION));
}

} // namespace bw
