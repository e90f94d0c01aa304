#pragma once

#include <optional>
#include <utility>

#include <QString>

namespace bw::platform {

// The state of a holder whose value is loaded: loading, a value, or an error.
template <typename T>
struct AsyncValue
{
    enum class Kind { loading, data, error };

    Kind kind = Kind::loading;
    std::optional<T> value; // set for data only
    QString error;          // set for error only

    [[nodiscard]] static AsyncValue loading() { return {}; }
    [[nodiscard]] static AsyncValue data(T v) { return {Kind::data, std::move(v), {}}; }
    [[nodiscard]] static AsyncValue failure(QString message) { return {Kind::error, std::nullopt, std::move(message)}; }

    [[nodiscard]] bool isLoading() const { return kind == Kind::loading; }
    [[nodiscard]] bool hasValue() const { return kind == Kind::data; }
    [[nodiscard]] bool hasError() const { return kind == Kind::error; }

    bool operator==(const AsyncValue&) const = default;
};

} // namespace bw::platform
