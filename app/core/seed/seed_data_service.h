#pragma once

#include <optional>

#include <QString>

#include "app/core/seed/default_data_template.h"

namespace bw::platform {
class Database;
class SqlExecutor;
} // namespace bw::platform

namespace bw {

// Where the latest sample-data template comes from; DefaultDataApi in the app,
// a canned one in tests. Never throws: no template is none.
class DefaultDataSource
{
public:
    virtual ~DefaultDataSource() = default;
    [[nodiscard]] virtual std::optional<DefaultDataTemplate> fetchTemplate() = 0;
};

// Keeps a user's default sample rows equal to the latest template, with the
// built-in set as the fallback for a user who has nothing yet.
class SeedDataService
{
public:
    SeedDataService() = delete;

    // Database failures of the replacement propagate; the old rows then stay.
    static void ensureDefaultDataForUser(platform::Database& db, const QString& userId, DefaultDataSource& source);

    // Physically removes the user's default rows (is_default = 1), never a row of
    // the user's own. A default plan or folder that a row of the user's own still
    // refers to (a task on the SM-19 system plan, a card or note inside a sample
    // note or folder) is kept, with the default folders above it.
    static void deleteDefaultDataForUser(platform::SqlExecutor& txn, const QString& userId);

    // One statement per non-empty list; ids that exist already are left alone.
    static void insertDefaultDataFromTemplate(platform::SqlExecutor& txn, const QString& userId,
                                              const TemplateData& data);

    [[nodiscard]] static QString versionKey(const QString& userId);
    [[nodiscard]] static QString cleanupKey(const QString& userId);
};

} // namespace bw
