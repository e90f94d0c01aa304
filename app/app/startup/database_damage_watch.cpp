#include "app/app/startup/database_damage_watch.h"

#include <atomic>
#include <memory>

#include <QCoreApplication>

#include "app/app/startup/database_refusal_dialog.h"
#include "app/core/database/database_messages.h"
#include "app/utils/logging/app_logger.h"
#include "platform/sqlite/sqlite_exception.h"
#include "platform/state/hand_off.h"

namespace bw {

void watchForDatabaseDamage(int exitCode)
{
    // Every statement after the first meets the same damage: one dialog.
    auto told = std::make_shared<std::atomic<bool>>(false);
    platform::setDamageListener([exitCode, told](const QString& path, const QString& detail) {
        if (told->exchange(true))
            return;
        const QString message = database_messages::notADatabase + path;
        AppLogger::e(message, detail);
        // Told on whichever thread met it; the dialog belongs to the UI thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            platform::postTo(app,
                             [message, exitCode] { DatabaseRefusalDialog::showAndQuitWhenClosed(message, exitCode); });
    });
}

} // namespace bw
