#pragma once

// How the programs' memory is handed back to the system.

namespace akHost {

// Every block of 128 KiB or more is mapped from the system on its own and
// handed back whole when freed. The C library otherwise raises that
// threshold to the size of each such block freed (up to 32 MiB), and later
// ones are cut from its heaps, where what is freed stays with the process:
// a run of large parts (the slices' outlines, their display meshes) kept
// some 140 MB so. Called first thing in main; the threshold is
// process-wide. False when the library refuses it.
bool mapLargeBlocksAlone();

}  // namespace akHost
