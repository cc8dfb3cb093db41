#pragma once
// A fresh log directory per test, a manual clock and helpers to read the files back as bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/files/files.h"

class LogDirTest : public ::testing::Test {
 protected:
  LogDirTest() {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-logs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~LogDirTest() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::remove_all(blocked_path());
  }

  std::string Dir() const { return dir_.string(); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  std::string Read(const std::string& name) const {
    return platform::ReadWholeFile(PathOf(name)).value_or("<missing>");
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
  }
  void Touch(const std::string& name) const { platform::AppendToFile(PathOf(name), ""); }

  // The lines of a file without their CR LF; every line must end with CR LF.
  std::vector<std::string> Lines(const std::string& name) const {
    const std::string text = Read(name);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << name << ": every line ends with CR LF";
    return lines;
  }

  // Puts a regular file where the log directory should be, so that nothing in it can be
  // opened (permissions would not stop root); the directory comes back with RestoreDir.
  void BlockDir() {
    std::filesystem::rename(dir_, blocked_path());
    platform::AppendToFile(dir_.string(), "not a directory");
  }
  void RestoreDir() {
    std::filesystem::remove(dir_);
    std::filesystem::rename(blocked_path(), dir_);
  }

  platform::ManualClock clock_{platform::LocalTime{2024, 1, 31, 12, 0, 0, 0, 3}};

 private:
  std::filesystem::path blocked_path() const { return dir_.string() + ".away"; }
  std::filesystem::path dir_;
};
