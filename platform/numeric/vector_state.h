#pragma once

namespace bw::platform {

// Code built for wider vectors (some library routines) can return with the
// upper halves of the vector registers still in use. Until they are cleared,
// every plain SSE instruction after it pays for merging them: the schedulers'
// arithmetic then runs several times slower. Long numeric loops call this
// first; it does nothing where the processor has no such registers.
void clearUpperVectorState() noexcept;

} // namespace bw::platform
