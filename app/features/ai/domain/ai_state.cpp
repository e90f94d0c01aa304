/*
 * Derives new state values from old ones; the methods are const and leave the object they are
 * called on unchanged. A typical update takes a task, applies copyWith to it, puts the result into
 * the list with withTask and hands that list to AiState::copyWith.
 */
#include "app/features/ai/domain/ai_state.h"

#include <algorithm>

namespace bw {

// A missing answer becomes empty text and a missing difficulty "medium", so the display form needs
// no optionals.
QaPair QaPair::fromItem(const GeneratedItem& item)
{
    QaPair pair;
    pair.id = item.id;
    pair.question = item.stem;
    pair.answer = item.answer.value_or(QString());
    pair.difficulty = item.difficulty.value_or(QStringLiteral("medium"));
    pair.selected = item.selected;
    return pair;
}

AiTaskState AiTaskState::copyWith(const Changes& c) const
{
    AiTaskState next = *this;
    if (c.inputType)
        next.inputType = *c.inputType;
    if (c.status)
        next.status = *c.status;
    if (c.progress)
        next.progress = *c.progress;
    if (c.message)
        next.message = *c.message;
    // The pairs are rebuilt with the items, which keeps both lists equal in length and order.
    if (c.generatedItems) {
        next.generatedItems = *c.generatedItems;
        next.qaPairs.clear();
        for (const GeneratedItem& item : next.generatedItems)
            next.qaPairs.append(QaPair::fromItem(item));
    }
    // The optional is nested: an empty outer one leaves the message alone, while an outer one
    // holding an empty inner one clears it. focusTaskId works the same way.
    if (c.errorMessage)
        next.errorMessage = *c.errorMessage;
    if (c.viewed)
        next.viewed = *c.viewed;
    if (c.errorIsConfig)
        next.errorIsConfig = *c.errorIsConfig;
    if (c.errorIsInput)
        next.errorIsInput = *c.errorIsInput;
    if (c.tooLong)
        next.tooLong = *c.tooLong;
    if (c.failedFiles)
        next.failedFiles = *c.failedFiles;
    return next;
}

// The pointer leads into this state's own list, so it must not be used after the list changes or
// the state is gone.
const AiTaskState* AiState::task(const QString& id) const
{
    const auto it = std::find_if(tasks.begin(), tasks.end(), [&id](const AiTaskState& t) { return t.id == id; });
    return it == tasks.end() ? nullptr : &*it;
}

// Null both when no task has the focus and when the focused id is not in the list.
const AiTaskState* AiState::focusTask() const
{
    return focusTaskId ? task(*focusTaskId) : nullptr;
}

QList<AiTaskState> AiState::withTask(const AiTaskState& next) const
{
    QList<AiTaskState> out = tasks;
    const auto it = std::find_if(out.begin(), out.end(), [&next](const AiTaskState& t) { return t.id == next.id; });
    if (it == out.end())
        out.append(next);
    else
        *it = next;
    return out;
}

AiState AiState::copyWith(const Changes& c) const
{
    AiState next = *this;
    if (c.tasks)
        next.tasks = *c.tasks;
    if (c.focusTaskId)
        next.focusTaskId = *c.focusTaskId;
    if (c.pendingNoteType)
        next.pendingNoteType = *c.pendingNoteType;
    return next;
}

} // namespace bw
