#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct cmark_mem;

namespace bw::platform::markdown::detail {

// Memory for one parse and the tree it makes, handed out in order and given
// back whole when the tree goes: a large text makes a node for nearly every
// few bytes, and freeing them one by one cost as much as making them. Past the
// first few, chunks are mapped in 2 MB pages, so a tree of a hundred MB faults
// in a hundred times, not fifty thousand; up to 64 MB of them are kept for the
// next parse and the rest go back to the system at once. A fresh chunk is
// faulted in by a thread of the arena's own a few MB ahead of the parse, which
// would otherwise spend half its time waiting for the system to clear pages.
// One thread at a time; the parser reaches it through `Scope`.
class ParseArena
{
public:
    ParseArena();
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // The parser's allocator: it allocates from the arena of the innermost
    // Scope on this thread. Its free does nothing.
    [[nodiscard]] static cmark_mem* allocator();

    // Makes `arena` (if any) the one the allocator hands out from on this thread.
    class Scope
    {
    public:
        explicit Scope(ParseArena* arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ParseArena* m_previous;
    };

    [[nodiscard]] void* allocate(std::size_t bytes);
    [[nodiscard]] void* reallocate(void* block, std::size_t bytes);

private:
    struct Chunk
    {
        char* base = nullptr;
        std::size_t size = 0;
        bool mapped = false; // else from the heap, not cleared
    };
    class Ahead;
    void addChunk(std::size_t least);
    void faultInAhead(char* base, char* end);

    std::vector<Chunk> m_chunks;
    std::unique_ptr<Ahead> m_ahead; // faults new chunks in ahead of the parse
    char* m_tellAt = nullptr;       // where the parse next tells it how far it got
    char* m_next = nullptr;
    char* m_end = nullptr;
    char* m_last = nullptr; // the block handed out last, which can grow in place
    bool m_cleared = false; // whether the current chunk is still all zero
    std::size_t m_chunkSize = 0;
};

} // namespace bw::platform::markdown::detail
