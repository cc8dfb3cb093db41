#include "fuzz/scratch_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzz {

namespace fs = std::filesystem;

const std::string& ScratchFolder() {
  // The name is never destroyed, so that it outlives the statics of the code under test, whose
  // destructors may still write into the folder before the removal at the exit.
  static const std::string& folder = *[] {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "ostrel-fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchFolder(), ignored);
    });
    return new std::string(pattern);
  }();
  return folder;
}

void EmptyScratchFolder() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(ScratchFolder(), error)) {
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace fuzz
