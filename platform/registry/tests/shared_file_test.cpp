// One registry file that several accounts share through a group, each account reaching it
// through a link at its own registry name, as the README sets it up. Each account is a real
// one: a child process that root has turned into a user id and groups that no account on the
// machine has. Without root, or where root cannot give files to other ids or become them (in a
// user namespace), the tests are skipped.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace platform::shared_registry_tests {
namespace {

namespace fs = std::filesystem;

constexpr char kTill1[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\Till1";
constexpr char kTill2[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\Till2";

// An id from `from` on that no account (or group) of this machine has.
uid_t UnusedUserId(uid_t from) {
  while (::getpwuid(from) != nullptr || ::getgrgid(from) != nullptr) ++from;
  return from;
}

struct Account {
  uid_t uid;
  gid_t own_group;           // its primary group, its alone
  std::vector<gid_t> groups; // supplementary groups
};

struct FileFacts {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  bool operator==(const FileFacts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileFacts& f) {
  return out << "owner " << f.uid << ", group " << f.gid << ", mode 0" << std::oct << f.mode << std::dec;
}

FileFacts FactsOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

class SharedRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other accounts";
    std::string pattern = (fs::temp_directory_path() / "shared_registry_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);  // the accounts pass through it to their folders
    posgroup_ = UnusedUserId(64200);
    const uid_t first = UnusedUserId(posgroup_ + 1);
    const uid_t second = UnusedUserId(first + 1);
    const uid_t outsider = UnusedUserId(second + 1);
    pos1_ = {first, first, {posgroup_}};
    pos2_ = {second, second, {posgroup_}};
    outsider_ = {outsider, outsider, {}};
    // Root in a user namespace has no power over the ids it does not map: there the set-up
    // cannot be made, and the tests say so instead of failing.
    for (const auto& [name, account] : {std::pair{"pos1", pos1_}, {"pos2", pos2_}, {"outsider", outsider_}}) {
      const std::string home = dir_ + "/" + name;
      ASSERT_TRUE(MakeDirectories(home));
      if (::chown(home.c_str(), account.uid, account.own_group) != 0) {
        GTEST_SKIP() << "cannot give a folder to another user id here (" << std::strerror(errno)
                     << "), as root in a user namespace cannot";
      }
    }
    if (const std::string became = As(pos1_, [] { return std::string("ok"); }); became != "ok") {
      GTEST_SKIP() << "cannot act as another user id here: " << became;
    }
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Home(const char* account) const { return dir_ + "/" + account; }
  std::string Shared() const { return dir_ + "/shared/registry.reg"; }

  // The shared folder and file, made by root as an administrator would, and a link at each
  // account's own registry name.
  void MakeShared(mode_t folder_mode, mode_t file_mode) {
    const std::string folder = DirName(Shared());
    ASSERT_TRUE(MakeDirectories(folder));
    ASSERT_EQ(::chown(folder.c_str(), 0, posgroup_), 0);
    ASSERT_EQ(::chmod(folder.c_str(), folder_mode), 0);
    ASSERT_TRUE(ReplaceFileAtomically(Shared(), "REGEDIT4\r\n\r\n; the shop's tills\r\n"));
    ASSERT_EQ(::chown(Shared().c_str(), 0, posgroup_), 0);
    ASSERT_EQ(::chmod(Shared().c_str(), file_mode), 0);
    for (const char* account : {"pos1", "pos2", "outsider"}) {
      const std::string link = Home(account) + "/registry.reg";
      ASSERT_EQ(::symlink(Shared().c_str(), link.c_str()), 0);
    }
  }

  // Runs `body` as the account, with umask 002, in a child process; its result, or a text
  // that says why the child could not run it.
  static std::string As(const Account& account, const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
      ::close(report[0]);
      std::string result = "cannot become the account";
      if (::setgroups(account.groups.size(), account.groups.data()) == 0 &&
          ::setresgid(account.own_group, account.own_group, account.own_group) == 0 &&
          ::setresuid(account.uid, account.uid, account.uid) == 0) {
        ::umask(002);
        result = body();
      }
      const ssize_t written = ::write(report[1], result.data(), result.size());
      ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string result;
    char chunk[256];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
  }

  // What a save of a device's port through the account's own registry name gives: "ok", or
  // what failed.
  std::string SavePort(const Account& account, const char* home, const char* device, const char* port) const {
    const std::string name = Home(home) + "/registry.reg";
    return As(account, [&] {
      RegistryStatus status = RegistryStatus::kOk;
      const std::optional<RegistryKey> key =
          Registry(name).CreateKey(RegistryRoot::kLocalMachine, device, &status);
      if (!key) return "CreateKey: " + std::to_string(static_cast<int>(status)) + " " + std::strerror(errno);
      status = key->SetString("PORT", port);
      return status == RegistryStatus::kOk ? std::string("ok") : "SetString: " + std::to_string(static_cast<int>(status));
    });
  }

  // The device's port as the account reads it, or what failed.
  std::string ReadPort(const Account& account, const char* home, const char* device) const {
    const std::string name = Home(home) + "/registry.reg";
    return As(account, [&] {
      RegistryStatus status = RegistryStatus::kOk;
      const std::optional<RegistryKey> key = Registry(name).OpenKey(RegistryRoot::kLocalMachine, device, &status);
      if (!key) return "OpenKey: " + std::to_string(static_cast<int>(status));
      return key->QueryText("PORT");
    });
  }

  std::string dir_;
  gid_t posgroup_ = 0;
  Account pos1_{};
  Account pos2_{};
  Account outsider_{};
};

// A set-group-ID folder hands its group to every new file, and umask 002 leaves the group
// write bit: yet the lock file that the first save made was its maker's alone to write.
TEST_F(SharedRegistryTest, EveryAccountOfTheGroupSavesAFileInASetGroupIdFolder) {
  MakeShared(02775, 0664);
  EXPECT_EQ(SavePort(pos1_, "pos1", kTill1, "COM1"), "ok");
  EXPECT_EQ(SavePort(pos2_, "pos2", kTill2, "COM2"), "ok");
  EXPECT_EQ(SavePort(pos1_, "pos1", kTill1, "COM3"), "ok");
  EXPECT_EQ(SavePort(pos2_, "pos2", kTill1, "COM4"), "ok");
  EXPECT_EQ(ReadPort(pos1_, "pos1", kTill1), "COM4");
  EXPECT_EQ(ReadPort(pos1_, "pos1", kTill2), "COM2");
  EXPECT_EQ(FactsOf(Shared()).gid, posgroup_);
  EXPECT_EQ(FactsOf(Shared()).mode, 0664u);
  EXPECT_EQ(FactsOf(Shared() + ".lock"), (FileFacts{pos1_.uid, posgroup_, 0664})) << "made by the first save";
  EXPECT_EQ(ListDirectory(DirName(Shared()), "*"), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  for (const char* account : {"pos1", "pos2"}) {
    EXPECT_TRUE(fs::is_symlink(Home(account) + "/registry.reg")) << account;
  }
}

// A folder that is only group-writable: the new file takes the saving account's own group
// unless the save gives it the old one's, and with mode 0660 the others could then no longer
// read their settings.
TEST_F(SharedRegistryTest, ASaveKeepsTheFilesGroupAndModeSoTheOthersStillReadIt) {
  MakeShared(0775, 0660);
  EXPECT_EQ(SavePort(pos1_, "pos1", kTill1, "COM1"), "ok");
  EXPECT_EQ(FactsOf(Shared()), (FileFacts{pos1_.uid, posgroup_, 0660}));
  EXPECT_EQ(ReadPort(pos2_, "pos2", kTill1), "COM1");
  EXPECT_EQ(SavePort(pos2_, "pos2", kTill2, "COM2"), "ok");
  EXPECT_EQ(FactsOf(Shared()), (FileFacts{pos2_.uid, posgroup_, 0660}));
  EXPECT_EQ(ReadPort(pos1_, "pos1", kTill2), "COM2");
  EXPECT_EQ(FactsOf(Shared() + ".lock"), (FileFacts{pos1_.uid, posgroup_, 0660}));
}

// A lock file that an earlier version made for its maker alone (0644) is still taken by the
// other accounts: through a descriptor opened for reading.
TEST_F(SharedRegistryTest, ALockFileOthersMayOnlyReadIsStillTaken) {
  MakeShared(02775, 0664);
  const std::string lock = Shared() + ".lock";
  ASSERT_TRUE(AppendToFile(lock, ""));
  ASSERT_EQ(::chown(lock.c_str(), pos1_.uid, posgroup_), 0);
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  EXPECT_EQ(SavePort(pos2_, "pos2", kTill2, "COM2"), "ok");
  EXPECT_EQ(ReadPort(pos1_, "pos1", kTill2), "COM2");
  EXPECT_EQ(FactsOf(lock), (FileFacts{pos1_.uid, posgroup_, 0644})) << "left as it was";
}

// Set-up steps run as root with the account's file named: the file, and the lock the save
// makes, stay the account's, so that its own saves go on working.
TEST_F(SharedRegistryTest, ASaveByRootLeavesTheFileAndItsLockTheAccounts) {
  const std::string own = Home("pos1") + "/own.reg";
  ASSERT_TRUE(ReplaceFileAtomically(own, "REGEDIT4\r\n"));
  ASSERT_EQ(::chown(own.c_str(), pos1_.uid, pos1_.own_group), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
  ASSERT_TRUE(Registry(own).CreateKey(RegistryRoot::kLocalMachine, kTill1));
  EXPECT_EQ(FactsOf(own), (FileFacts{pos1_.uid, pos1_.own_group, 0600}));
  EXPECT_EQ(FactsOf(own + ".lock"), (FileFacts{pos1_.uid, pos1_.own_group, 0600}));
  const std::string saved = As(pos1_, [&] {
    return Registry(own).KeyAt(RegistryRoot::kLocalMachine, kTill1).SetString("PORT", "COM1") == RegistryStatus::kOk
               ? "ok"
               : "refused";
  });
  EXPECT_EQ(saved, "ok");
}

// An account that is no member of the file's group cannot give the new file that group: its
// save goes through, and the file then has the saving account's own group, as the README says.
TEST_F(SharedRegistryTest, AnAccountOutsideTheGroupLeavesTheFileInItsOwnGroup) {
  MakeShared(0777, 0666);
  EXPECT_EQ(SavePort(outsider_, "outsider", kTill1, "COM1"), "ok");
  EXPECT_EQ(FactsOf(Shared()), (FileFacts{outsider_.uid, outsider_.own_group, 0666}));
}

}  // namespace
}  // namespace platform::shared_registry_tests
