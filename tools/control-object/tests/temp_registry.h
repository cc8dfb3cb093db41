#pragma once
// A registry file of the test's own in a temporary directory, named by OSTREL_REGISTRY for this
// process and the children it starts.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"

namespace control_object_test {

class TempRegistry {
 public:
  TempRegistry() {
    char pattern[] = "/tmp/control_object_test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/registry.reg";
    ::setenv(platform::kRegistryFileVariable, path_.c_str(), 1);
  }
  ~TempRegistry() {
    ::unsetenv(platform::kRegistryFileVariable);
    std::filesystem::remove_all(dir_);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& Dir() const { return dir_; }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace control_object_test
