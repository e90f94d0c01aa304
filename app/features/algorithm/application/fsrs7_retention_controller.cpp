/*
 * Keeps the desired retention in an atomic and mirrors it to the storage service. The first read
 * loads the stored value; a change clamps, numbers and publishes the new value under m_mutex, and
 * the store write follows separately. The generation number settles both races: a load drops what
 * it read if a change came meanwhile, and a write is skipped once a newer change exists.
 */
#include "app/features/algorithm/application/fsrs7_retention_controller.h"

#include <exception>

#include <QDebug>

#include <nlohmann/json.hpp>

#include "app/features/algorithm/domain/fsrs7_retention_bounds.h"

namespace bw {

Fsrs7RetentionController& Fsrs7RetentionController::instance()
{
    static Fsrs7RetentionController controller;
    return controller;
}

double Fsrs7RetentionController::desiredRetention()
{
    // The acquire pairs with the release stores below, so a thread that sees true also sees the
    // value set before it.
    if (!m_loaded.load(std::memory_order_acquire))
        load();
    return m_value.load();
}

void Fsrs7RetentionController::load()
{
    std::uint64_t generation = 0;
    {
        std::scoped_lock lock(m_mutex);
        generation = m_generation;
    }
    nlohmann::ordered_json stored;
    try {
        stored = m_storage.get(QString::fromLatin1(fsrs7DesiredRetentionKey));
    } catch (const std::exception& e) {
        // Keep the current value; the next read tries again.
        qWarning().noquote() << "[Fsrs7RetentionController] reading the desired retention failed:" << e.what();
        return;
    }
    std::scoped_lock lock(m_mutex);
    // A save that ran meanwhile is newer than what was read.
    if (generation != m_generation)
        return;
    if (stored.is_number())
        m_value.store(Fsrs7RetentionBounds::clamp(stored.get<double>()));
    // Also set when nothing numeric was stored, so a missing key is not read again on each call.
    m_loaded.store(true, std::memory_order_release);
}

void Fsrs7RetentionController::save(double value)
{
    store(change(value));
}

Fsrs7RetentionController::Change Fsrs7RetentionController::change(double value)
{
    const double c = Fsrs7RetentionBounds::clamp(value);
    std::scoped_lock lock(m_mutex);
    m_value.store(c);
    m_loaded.store(true, std::memory_order_release);
    return {++m_generation, c};
}

void Fsrs7RetentionController::store(const Change& change)
{
    // Taken before the generation check and held through put(). Otherwise write 1 could pass the
    // check, pause while write 2 is stored, and then overwrite it with the older value.
    std::scoped_lock write(m_writeMutex);
    {
        std::scoped_lock lock(m_mutex);
        if (change.generation != m_generation)
            return; // a newer change writes its own value
    }
    m_storage.put(QString::fromLatin1(fsrs7DesiredRetentionKey), change.value);
}

void Fsrs7RetentionController::reset()
{
    save(fsrs7DefaultRetention);
}

void Fsrs7RetentionController::resetForTesting()
{
    std::scoped_lock lock(m_mutex);
    // Makes a load or a store write that is still under way drop its result.
    ++m_generation;
    m_value.store(fsrs7DefaultRetention);
    m_loaded.store(false);
}

} // namespace bw
