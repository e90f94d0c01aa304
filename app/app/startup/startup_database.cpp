#include "app/app/startup/startup_database.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_open_exception.h"
#include "app/core/database/database_service.h"

namespace bw {

std::optional<DatabaseRefusal> openDatabaseAtStart()
{
    try {
        (void)DatabaseService::database();
    } catch (const DatabaseOpenException& e) {
        // Already written as an error record by the open.
        return DatabaseRefusal{.message = e.message(), .canRetry = e.failure() == DatabaseOpenFailure::locked};
    } catch (const std::exception&) {
        // Not a refusal of the file: the next use opens again.
    }
    return std::nullopt;
}

} // namespace bw
