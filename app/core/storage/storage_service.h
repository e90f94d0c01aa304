#pragma once

#include <optional>

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace bw {

// Key-value settings, one row of table settings per key. Text is stored as it is,
// any other value as its JSON text; reading decodes whatever parses as JSON, so the
// stored text 123 comes back as the number 123.
class StorageService
{
public:
    [[nodiscard]] nlohmann::ordered_json get(const QString& key) const; // null when absent
    // The stored text as it is, without decoding; none when absent.
    [[nodiscard]] std::optional<QString> getText(const QString& key) const;
    void put(const QString& key, const nlohmann::ordered_json& value) const;
    void remove(const QString& key) const;
};

} // namespace bw
