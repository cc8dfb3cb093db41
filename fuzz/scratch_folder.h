#pragma once
// A folder of the fuzz process's own for the targets whose code under test reads or writes
// files: never the working folder or a fixed name, so that a replay in the test run, or runs side
// by side, leave nothing behind and never meet.
//
// Made at the first call, under /dev/shm when there is one (a write there costs no disk, and a
// fuzzer writes a file for every input), and removed with what it holds when the process exits.
// A process that crashes leaves it behind in the temporary folder.

#include <string>

namespace fuzz {

const std::string& ScratchFolder();

// Removes what the folder holds, so that every input starts from the same empty folder.
void EmptyScratchFolder();

}  // namespace fuzz
