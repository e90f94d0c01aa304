/*
 * Keeps a set of counts in one settings row and hands it back later. Writing turns the pairs into
 * a JSON object keyed by type and stores its text. Reading takes that text apart and keeps only
 * entries that fit the caller's types and limit, so a row written under other types or a higher
 * limit does no harm.
 */
#include "app/features/ai/application/ai_remembered_counts.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "app/core/storage/storage_service.h"
#include "platform/json/json.h"
#include "platform/state/run_then.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

const QString countsKey = u"ai_note_type_counts"_s;

} // namespace

void AiRememberedCounts::read(QObject* owner, const QStringList& types, int maxCount,
                              std::function<void(const NoteTypeCounts&)> onRead)
{
    platform::runThen(
        owner,
        [types, maxCount] {
            platform::Json value = StorageService().get(countsKey);
            // The stored text may come back as a JSON string, so it is parsed here. Text that does
            // not parse becomes null and fails the object check below.
            if (value.is_string()) {
                const std::string text = value.get<std::string>();
                value = platform::parseJson(std::string_view(text)).value_or(platform::Json());
            }
            NoteTypeCounts counts;
            if (!value.is_object())
                return counts;
            for (const QString& type : types) {
                const auto it = value.find(type.toStdString());
                if (it == value.end() || !it->is_number_integer())
                    continue;
                const auto count = it->get<long long>();
                // Out-of-range counts are dropped, not clamped: with maxCount 20, 20 stays and 21
                // goes. The test runs on the wide integer, before the narrowing to int.
                if (count >= 0 && count <= maxCount)
                    counts.emplace_back(type, static_cast<int>(count));
            }
            return counts;
        },
        [onRead = std::move(onRead)](NoteTypeCounts counts) {
            if (!counts.empty() && onRead)
                onRead(counts);
        },
        [](const AppException&) {
            // An unreadable row leaves the initial counts.
        });
}

void AiRememberedCounts::write(const NoteTypeCounts& counts)
{
    platform::Json json = platform::Json::object();
    for (const auto& [type, count] : counts)
        json[type.toStdString()] = count;
    // The application object is the owner, so the write is not tied to the lifetime of a dialog.
    platform::runThen(
        QCoreApplication::instance(), [text = json.dump()] { StorageService().put(countsKey, text); }, [] {},
        [](const AppException&) {
            // Lost counts only bring back the defaults next time.
        });
}

} // namespace bw
