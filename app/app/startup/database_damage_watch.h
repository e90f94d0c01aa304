#pragma once

namespace bw {

// From start-up on, the first statement that finds the database file damaged
// ends the application the way start-up refuses such a file: the refusal
// dialog with the file's path, over the windows it blocks, then exitCode.
// Call once the file has opened.
void watchForDatabaseDamage(int exitCode);

} // namespace bw
