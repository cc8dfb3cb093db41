#pragma once
// For tests only: where ReadRegularFile (and the registry's lock) finds an open descriptor's
// file by its number, the calling thread's "/proc/thread-self/fd" unless a test says otherwise.
// A test points it at a folder that is not there to see the read on a machine without /proc,
// and puts "/proc/thread-self/fd" back afterwards.

namespace platform::testing {

// `folder` must live as long as the process (a string literal).
void SetDescriptorFolder(const char* folder);

}  // namespace platform::testing
