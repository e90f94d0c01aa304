/*
 * Formats a memory state as one line of text, passing each of its three numbers through the
 * platform's shortest-text conversion.
 */
#include "app/features/algorithm/domain/fsrs7_memory_state.h"

#include "platform/numeric/numeric.h"

namespace bw {

QString Fsrs7MemoryState::toString() const
{
    using platform::shortestDoubleText;
    return QString::fromStdString("Fsrs7MemoryState(S=" + shortestDoubleText(S) + ", D=" + shortestDoubleText(D)
                                  + ", S_fast=" + shortestDoubleText(S_fast) + ")");
}

} // namespace bw
