#include "download-tool/testing/tool_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "download-tool/core/tool_state.h"

namespace vosik::testing {

void ToolTest::SetUp() {
  ResetToolState();
  char pattern[] = "/tmp/vosik_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  g_LogDir = dir_;
}

void ToolTest::TearDown() {
  SetToolClock(nullptr);
  ResetToolState();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ToolTest::UseManualClock() { SetToolClock(&clock_); }

std::string ToolTest::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream(Path(name), std::ios::binary) << content;
  return Path(name);
}

std::string ToolTest::ReadFile(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> HexBytes(const std::string& spaced_hex) {
  std::vector<uint8_t> out;
  std::istringstream in(spaced_hex);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

bool ReadWithFifoWriter(const std::string& path, const std::string& content, const std::function<bool()>& read) {
  ::signal(SIGPIPE, SIG_IGN);  // the reader may be gone before the writer writes
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, content.data(), content.size());
    ::close(fd);
  });
  const bool result = read();
  // A writer still waiting for a reader goes on once this one is there.
  const int release = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  ::close(release);
  return result;
}

}  // namespace vosik::testing
