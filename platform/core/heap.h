#pragma once

namespace bw::platform {

// Keeps memory the process frees for its next use instead of handing it back
// to the system at once: a large card or download makes and frees tens of MB,
// and faulting them in again each time cost more than the work itself. Bounded
// (64 MB at the heap's top, blocks under 32 MB from the heap), so a process
// that once grew does not hold more than that for nothing. Called once, as
// early in the process as its owner can.
void keepFreedHeapForReuse();

} // namespace bw::platform
