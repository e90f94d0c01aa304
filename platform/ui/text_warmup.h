#pragma once

namespace bw::platform {

// The first text a process lays out sets up its fonts: the font database read
// from fontconfig, the families found for each script, the font files opened,
// the shaper (tens of ms, on whichever frame shows text first). Called once
// the application object exists, this does that work on a worker; what each
// thread keeps for itself (its font engines) follows on the UI thread, a face
// a turn of its loop, once the start gate is open (after the first frame).
void warmTextInBackground();

} // namespace bw::platform
