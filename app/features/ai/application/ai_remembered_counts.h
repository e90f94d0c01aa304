#pragma once

#include <functional>

#include <QStringList>

#include "app/features/ai/domain/generated_item.h"

class QObject;

namespace bw {

// The counts per question type the generation dialog last used, kept in the
// settings as JSON text. Both calls run on the worker pool.
class AiRememberedCounts
{
public:
    AiRememberedCounts() = delete;

    // onRead gets, in the order of types, each type whose stored count is an
    // integer from 0 to maxCount; an absent or unreadable row gives nothing.
    // Called on the UI thread while owner lives.
    static void read(QObject* owner, const QStringList& types, int maxCount,
                     std::function<void(const NoteTypeCounts&)> onRead);
    // Not waited for; a failure only brings back the defaults next time.
    static void write(const NoteTypeCounts& counts);
};

} // namespace bw
