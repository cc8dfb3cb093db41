/*
 * Opens log files as binary streams that keep their existing content, and measures or reads them
 * from the start whatever position an earlier operation left.
 */
#include "service-object/logs/log_streams.h"

#include <iterator>

std::fstream OpenReadWriteFile(const std::string& path) {
  constexpr auto kMode = std::ios::in | std::ios::out | std::ios::binary;
  std::fstream file(path, kMode);
  if (file.is_open()) return file;
  // "in | out" refuses a missing file; appending creates it without touching an existing one.
  std::ofstream create(path, std::ios::out | std::ios::app | std::ios::binary);
  if (!create.is_open()) return file;
  create.close();
  // Drops the failure left by the first attempt, so the state returned reflects the second open
  // alone.
  file.clear();
  file.open(path, kMode);
  return file;
}

std::fstream OpenAppendFile(const std::string& path) {
  // Unlike in | out, the append mode creates a missing file by itself.
  return std::fstream(path, std::ios::in | std::ios::app | std::ios::binary);
}

int64_t StreamLength(std::fstream& file) {
  // A leftover fail state would make tellg return -1, so it is cleared first.
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  file.seekg(0, std::ios::beg);
  if (!file || length < 0) return -1;
  return static_cast<int64_t>(length);
}

bool ReadAll(std::fstream& file, std::string* text) {
  file.clear();
  file.seekg(0, std::ios::beg);
  text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  file.clear();
  return true;
}
