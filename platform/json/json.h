#pragma once

// One JSON value type for the wire and for database rows, the QString
// adapter, and the lenient readers the entity readers are built from.
//
// Reading rules in one place:
//  - a key is *present* when it exists and its value is not null;
//  - firstPresent() gives the first present key of a list (first one wins);
//  - "integer" means a JSON integer: 1 is an integer, 1.0 is not;
//  - a reader that must fail throws JsonReadError, which names the key.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/app_exception.h"

namespace bw::platform {

using Json = nlohmann::ordered_json;

// --- text adapter ---------------------------------------------------------

[[nodiscard]] std::string toUtf8(const QString& text);
[[nodiscard]] QString fromUtf8(std::string_view text);

// A JSON string, or null for an absent value.
[[nodiscard]] Json jsonText(const QString& text);
[[nodiscard]] Json jsonText(const std::optional<QString>& text);
[[nodiscard]] Json jsonInt(const std::optional<qint64>& value);    // null when absent
[[nodiscard]] Json jsonDouble(const std::optional<double>& value); // null when absent or not finite

// Compact text (no white space), UTF-8 unescaped; integers stay integers.
[[nodiscard]] QString dumpJson(const Json& value);
[[nodiscard]] std::string dumpJsonUtf8(const Json& value);

// The value of a JSON text, or none when it is not valid JSON (or nests
// deeper than maxJsonDepth, which would overflow the stack when dumped).
inline constexpr int maxJsonDepth = 256;
[[nodiscard]] std::optional<Json> parseJson(std::string_view utf8);
[[nodiscard]] std::optional<Json> parseJson(const QString& text);

// --- lenient readers ------------------------------------------------------

// A read that the record's rules say must fail ("数据格式错误：" + key).
class JsonReadError : public AppException
{
public:
    explicit JsonReadError(std::string_view key);
    [[nodiscard]] const QString& key() const noexcept { return m_key; }

private:
    QString m_key;
};

// The key that was found and its value; value is null when no key is present.
struct Field
{
    std::string_view key;
    const Json* value = nullptr;
    [[nodiscard]] bool isPresent() const noexcept { return value != nullptr; }
};

// The first present key of `keys` in `map`; absent when `map` is not an object.
[[nodiscard]] Field firstPresent(const Json& map, std::initializer_list<std::string_view> keys);
[[nodiscard]] Field field(const Json& map, std::string_view key);

// Fails unless `value` is an object; entity readers start with it.
void requireObject(const Json& value);

// Any value becomes its text: text as it is, numbers in decimal (shortest
// form for doubles), booleans "true"/"false", lists and maps as compact JSON.
[[nodiscard]] QString textOf(const Json& value);

// Each reader gives none for an absent field and throws JsonReadError for a
// present value of the wrong kind.
[[nodiscard]] std::optional<QString> readAnyText(const Field& f);  // never fails
[[nodiscard]] std::optional<QString> readText(const Field& f);     // must be text
[[nodiscard]] std::optional<qint64> readInteger(const Field& f);   // must be an integer
[[nodiscard]] std::optional<double> readNumber(const Field& f);    // any number, as a double
[[nodiscard]] std::optional<qint64> readTruncated(const Field& f); // any finite number, toward zero

// True when the value equals 1 (numbers by value, so 1.0 too) or is true;
// false for anything else, text "1" included.
[[nodiscard]] bool isOneOrTrue(const Field& f);

// A list given as a list or as the JSON text of one (lists are stored and
// sent as text). None when absent or of another kind; text that is not a
// JSON array fails.
[[nodiscard]] std::optional<Json> readListOrListText(const Field& f);

// The shared date reader: an integer is epoch milliseconds; any other value
// is read as ISO-8601 text (local time without a zone designator, fraction
// floored to the millisecond). Text that is no date fails.
[[nodiscard]] std::optional<qint64> readDateTime(const Field& f);
[[nodiscard]] std::optional<qint64> parseIsoDateTime(const QString& text); // none when no date

// readListSkippingBad (list items that cannot be read are skipped) is in
// platform/json/json_list.h, which needs the full JSON header.

} // namespace bw::platform
