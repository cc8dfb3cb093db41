// The main() of a fuzz target in the normal builds: feeds the target each input it is given, so
// that every build compiles the targets and the test run replays their seeds and every input
// that once crashed one. scripts/fuzz.sh links the same targets with libFuzzer instead.
//
//   <target> PATH...
//
// A PATH is a file, or a folder whose files (not those of its subfolders) go in name order. Each
// input goes to LLVMFuzzerTestOneInput once, in a buffer of exactly its size, as libFuzzer hands
// it, so that a read past its end is caught by the address sanitizer; LLVMFuzzerInitialize runs
// first when the target defines it. An input that crashes the target or trips a sanitizer ends
// the run there, after its name was printed. A path that cannot be read, or no input at all,
// fails the run: a folder that moved must not pass as replayed.
//
// The inputs run in an empty working folder of the replay's own, which must still be empty at
// the end: a target keeps what it writes in its own scratch folder (fuzz/scratch_folder.h), since
// under libFuzzer its working folder is the source tree. A run that crashes leaves that folder
// behind in the temporary folder.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// Adds the files a path names: itself, or a folder's files in name order. False when it names
// nothing that can be read.
bool ListInputs(const fs::path& path, std::vector<fs::path>* inputs) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    inputs->push_back(path);
    return true;
  }
  if (!fs::is_directory(path, error)) return false;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  if (error) return false;
  std::sort(files.begin(), files.end());
  inputs->insert(inputs->end(), files.begin(), files.end());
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

bool Replay(const fs::path& input) {
  std::fprintf(stderr, "input %s\n", input.c_str());
  std::ifstream file(input, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return false;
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
    if (!ListInputs(fs::absolute(argv[i]), &inputs)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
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
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      LeaveEmptyFolder(folder);
      return 2;
    }
  }
  if (!LeaveEmptyFolder(folder)) return 1;
  std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
  return 0;
}
