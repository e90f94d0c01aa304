#include "platform/markdown/parse_arena.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cmark-gfm.h>

namespace bw::platform::markdown::detail {

namespace {

constexpr std::size_t firstChunk = 64 * 1024;
constexpr std::size_t largestChunk = 64 * 1024 * 1024;
constexpr std::size_t hugePage = 2 * 1024 * 1024;
// Each block carries its size, so that a reallocation knows what to copy.
constexpr std::size_t header = sizeof(std::size_t);

// Mapped chunks kept for the next parse, up to this much in all: a large card
// read again (as the editor and the review page do) then faults nothing in.
constexpr std::size_t keptBytes = 64 * 1024 * 1024;

// How far ahead of the parse fresh memory is faulted in, and the step it is
// told and faulted in by.
constexpr std::size_t aheadBytes = 8 * 1024 * 1024;
constexpr std::size_t aheadStep = 2 * 1024 * 1024;

thread_local ParseArena* t_current = nullptr;

struct KeptChunks
{
    std::mutex mutex;
    std::vector<std::pair<char*, std::size_t>> chunks;
    std::size_t bytes = 0;
};

KeptChunks& kept()
{
    static KeptChunks s_kept;
    return s_kept;
}

// A kept chunk of at least `size` bytes, the smallest there is.
std::pair<char*, std::size_t> takeKept(std::size_t size)
{
    KeptChunks& k = kept();
    const std::lock_guard lock(k.mutex);
    auto best = k.chunks.end();
    for (auto it = k.chunks.begin(); it != k.chunks.end(); ++it) {
        if (it->second >= size && (best == k.chunks.end() || it->second < best->second))
            best = it;
    }
    if (best == k.chunks.end())
        return {nullptr, 0};
    const auto chunk = *best;
    k.chunks.erase(best);
    k.bytes -= chunk.second;
    return chunk;
}

bool keep(char* base, std::size_t size)
{
    KeptChunks& k = kept();
    const std::lock_guard lock(k.mutex);
    if (k.bytes + size > keptBytes)
        return false;
    k.chunks.emplace_back(base, size);
    k.bytes += size;
    return true;
}

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// The parser gives up on a null pointer no better than the library's own
// allocator does, which ends the process.
void* orAbort(void* block)
{
    if (!block)
        std::abort();
    return block;
}

void* arenaCalloc(std::size_t count, std::size_t size)
{
    if (!t_current)
        return orAbort(std::calloc(count, size));
    if (size != 0 && count > SIZE_MAX / size)
        std::abort();
    return orAbort(t_current->allocate(count * size));
}

void* arenaRealloc(void* block, std::size_t bytes)
{
    if (!t_current)
        return orAbort(std::realloc(block, bytes));
    return orAbort(t_current->reallocate(block, bytes));
}

// Everything goes with the arena.
void arenaFree(void*) { }

#ifdef __linux__
// `size` bytes at a huge-page boundary, marked for huge pages.
char* mapHuge(std::size_t size)
{
    void* mapped = mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* const start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* const base = start + (roundUp(address, hugePage) - address);
    if (base > start)
        munmap(start, static_cast<std::size_t>(base - start));
    if (const std::size_t tail = hugePage - static_cast<std::size_t>(base - start); tail > 0)
        munmap(base + size, tail);
    madvise(base, size, MADV_HUGEPAGE);
    return base;
}
#endif

} // namespace

// Faults a fresh chunk in, step by step, up to aheadBytes past where the parse
// has got, without writing to it (what the parse wrote there stays as it is).
class ParseArena::Ahead
{
public:
    Ahead()
        : m_thread([this] { run(); })
    {
    }
    ~Ahead()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // A new chunk to fault in from its start.
    void start(char* base, char* end)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = m_reached = base;
            m_end = end;
        }
        m_wake.notify_one();
    }
    void reached(char* at)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_reached = std::max(m_reached, at);
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            char* const from = m_done;
            char* const to = std::min(m_end, from + aheadStep);
            if (from >= m_end || from >= m_reached + aheadBytes) {
                m_wake.wait(lock);
                continue;
            }
            lock.unlock();
            const bool faulted = populate(from, static_cast<std::size_t>(to - from));
            lock.lock();
            // A chunk started meanwhile begins again from its own start.
            if (m_done == from)
                m_done = faulted ? to : m_end;
        }
    }
    static bool populate(char* from, std::size_t bytes)
    {
#if defined(__linux__)
        // Faults pages in as a write would, leaving those already in alone.
        constexpr int populateWrite = 23; // MADV_POPULATE_WRITE, Linux 5.14
        return madvise(from, bytes, populateWrite) == 0;
#else
        std::ignore = from;
        std::ignore = bytes;
        return false;
#endif
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    char* m_done = nullptr;    // faulted in below this
    char* m_reached = nullptr; // the parse has got this far
    char* m_end = nullptr;
    bool m_stop = false;
    std::thread m_thread; // last: it starts with the rest in place
};

ParseArena::ParseArena() = default;

ParseArena::~ParseArena()
{
    m_ahead.reset();
    for (const Chunk& chunk : m_chunks) {
#ifdef __linux__
        if (chunk.mapped) {
            if (!keep(chunk.base, chunk.size))
                munmap(chunk.base, chunk.size);
            continue;
        }
#endif
        std::free(chunk.base);
    }
}

cmark_mem* ParseArena::allocator()
{
    static cmark_mem s_mem = {arenaCalloc, arenaRealloc, arenaFree};
    return &s_mem;
}

ParseArena::Scope::Scope(ParseArena* arena)
    : m_previous(t_current)
{
    t_current = arena;
}

ParseArena::Scope::~Scope()
{
    t_current = m_previous;
}

void ParseArena::faultInAhead(char* base, char* end)
{
    if (!m_ahead) {
        // Without a thread to spare the parse faults its pages in itself;
        // nothing may leave the allocator the library calls.
        try {
            m_ahead = std::make_unique<Ahead>();
        } catch (const std::system_error&) {
            return;
        }
    }
    m_ahead->start(base, end);
}

void ParseArena::addChunk(std::size_t least)
{
    m_chunkSize = m_chunkSize == 0 ? firstChunk : std::min(m_chunkSize * 2, largestChunk);
    Chunk chunk;
    chunk.size = std::max(m_chunkSize, least);
    bool cleared = false;
#ifdef __linux__
    if (chunk.size >= hugePage) {
        const std::size_t wanted = roundUp(chunk.size, hugePage);
        std::tie(chunk.base, chunk.size) = takeKept(wanted);
        if (!chunk.base) {
            chunk.size = wanted;
            chunk.base = mapHuge(wanted);
            cleared = true;
            if (chunk.base)
                faultInAhead(chunk.base, chunk.base + chunk.size);
        }
        chunk.mapped = chunk.base != nullptr;
    }
#endif
    // A small parse stays on the heap, which the next one reuses.
    if (!chunk.base)
        chunk.base = static_cast<char*>(std::malloc(chunk.size));
    if (!chunk.base) {
        m_next = m_end = nullptr;
        return;
    }
    m_chunks.push_back(chunk);
    m_next = chunk.base;
    m_end = chunk.base + chunk.size;
    m_tellAt = cleared && m_ahead ? m_next + aheadStep : nullptr;
    m_last = nullptr;
    m_cleared = chunk.mapped && cleared;
}

void* ParseArena::allocate(std::size_t bytes)
{
    bytes = roundUp(std::max<std::size_t>(bytes, 1), header);
    if (static_cast<std::size_t>(m_end - m_next) < header + bytes) {
        addChunk(header + bytes);
        if (!m_next)
            return nullptr;
    }
    std::memcpy(m_next, &bytes, header);
    char* const block = m_next + header;
    m_next = block + bytes;
    m_last = block;
    if (!m_cleared)
        std::memset(block, 0, bytes);
    if (m_tellAt && m_next >= m_tellAt) {
        m_ahead->reached(m_next);
        m_tellAt = m_next + aheadStep;
    }
    return block;
}

void* ParseArena::reallocate(void* block, std::size_t bytes)
{
    if (!block)
        return allocate(bytes);
    char* const old = static_cast<char*>(block);
    std::size_t had = 0;
    std::memcpy(&had, old - header, header);
    const std::size_t wanted = roundUp(std::max<std::size_t>(bytes, 1), header);
    if (wanted <= had)
        return block;
    if (old == m_last && static_cast<std::size_t>(m_end - old) >= wanted) {
        std::memcpy(old - header, &wanted, header);
        m_next = old + wanted;
        return block;
    }
    void* const moved = allocate(bytes);
    if (moved)
        std::memcpy(moved, old, had);
    return moved;
}

} // namespace bw::platform::markdown::detail
