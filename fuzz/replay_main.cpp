// The main() of a fuzz target in the normal builds: feeds the target each input it is given, so
// that every build compiles the targets and the test run replays their seeds and every input
// that once crashed one. scripts/fuzz.sh links the same targets with libFuzzer instead.
//
//   <target> PATH...
//
// A PATH is a file, or a folder whose entries go in name order, every one an input except its
// subfolders (which are not replayed). Each input goes to LLVMFuzzerTestOneInput once, in a
// buffer of exactly its size, as libFuzzer hands it, so that a read past its end is caught by the
// address sanitizer; LLVMFuzzerInitialize runs first when the target defines it. An input that
// crashes the target or trips a sanitizer ends the run there, after its name was printed.
//
// Nothing passes unreplayed: an input that cannot be opened and read whole, or that is no
// regular file (a dangling link, a FIFO: opened without waiting for a writer, then refused),
// fails the run, as does a PATH that does not exist or a folder that holds no input. So a
// target's seeds (the first PATH its test names) must hold at least one input, whatever else
// follows, and a folder that moved must not pass as replayed.
//
// The inputs run in an empty working folder of the replay's own, which must still be empty at
// the end: a target keeps what it writes in its own scratch folder (fuzz/scratch_folder.h), since
// under libFuzzer its working folder is the source tree. A run that crashes leaves that folder
// behind in the temporary folder.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// Adds the inputs a path names: itself, or a folder's entries but its subfolders, in name
// order. False, with the reason printed, when the path names nothing or a folder that cannot be
// listed or holds no input; whether an input can be read is for ReadInput to find out.
bool ListInputs(const fs::path& path, std::vector<fs::path>* inputs) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    if (fs::exists(fs::symlink_status(path, error))) {
      inputs->push_back(path);
      return true;
    }
    std::fprintf(stderr, "cannot read %s: nothing there\n", path.c_str());
    return false;
  }
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    std::error_code kind_error;
    if (!entry.is_directory(kind_error)) entries.push_back(entry.path());
  }
  if (error) {
    std::fprintf(stderr, "cannot list %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  if (entries.empty()) {
    std::fprintf(stderr, "no input in %s\n", path.c_str());
    return false;
  }
  std::sort(entries.begin(), entries.end());
  inputs->insert(inputs->end(), entries.begin(), entries.end());
  return true;
}

// Makes an empty folder and enters it; false when it cannot.
bool EnterEmptyFolder(fs::path* folder) {
  std::string pattern = (fs::temp_directory_path() / "fuzz-replay.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *folder = pattern;
  std::error_code error;
  fs::current_path(*folder, error);
  return !error;
}

// Names what was left in the folder, removes the folder, and says whether it was empty.
bool LeaveEmptyFolder(const fs::path& folder) {
  bool empty = true;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::fprintf(stderr, "left in the working folder: %s\n", entry.path().filename().c_str());
    empty = false;
  }
  fs::current_path(fs::temp_directory_path(), error);
  fs::remove_all(folder, error);
  return empty;
}

// Reads a whole regular file; false, with the reason printed, for anything else.
bool ReadInput(const fs::path& input, std::vector<uint8_t>* bytes) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "cannot read %s: %s\n", input.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) std::fprintf(stderr, "cannot read %s: no regular file\n", input.c_str());
  uint8_t chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "cannot read %s: %s\n", input.c_str(), std::strerror(errno));
      ok = false;
    }
    if (n <= 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  ::close(fd);
  return ok;
}

bool Replay(const fs::path& input) {
  std::fprintf(stderr, "input %s\n", input.c_str());
  std::vector<uint8_t> bytes;
  if (!ReadInput(input, &bytes)) return false;
  const auto data = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.get());
  LLVMFuzzerTestOneInput(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!ListInputs(fs::absolute(argv[i]), &inputs)) return 2;
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no input to replay\n");
    return 2;
  }
  fs::path folder;
  if (!EnterEmptyFolder(&folder)) {
    std::fprintf(stderr, "cannot make a working folder\n");
    return 2;
  }
  for (const fs::path& input : inputs) {
    if (!Replay(input)) {
      LeaveEmptyFolder(folder);
      return 2;
    }
  }
  if (!LeaveEmptyFolder(folder)) return 1;
  std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
  return 0;
}
