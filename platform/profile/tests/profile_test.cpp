/*
 * The tests run the profile functions on real files in a temporary folder of their own. Where the
 * exact input matters, they put raw text in place with ReplaceFileAtomically, and after changes
 * they compare the whole file, so a lost or moved line shows up as well as a wrong value. The
 * later tests cover refused names, paths that cannot be written, a FIFO in place of the file, and
 * several threads writing at once.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/tests/fifo_reader.h"

namespace platform {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  // The folder is made but the file is not, so a test starts with a missing file unless it writes
  // one. mkdtemp fills in the name in place, which is why the pattern is a writable string.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "profile_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/logdat.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  std::string path_;
};

TEST_F(ProfileTest, ReadsNamesWithoutRegardToCaseAndTellsMissingFromEmpty) {
  // The text is written directly because the profile writers would not produce repeated keys,
  // repeated sections or mixed line ends.
  ASSERT_TRUE(ReplaceFileAtomically(path_,
                                    "; settings\n"
                                    "[LogPtr]\n"
                                    "  Vek = 120  \r\n"
                                    "QN=\n"
                                    "quoted=\" a b \"\n"
                                    "noequals\n"
                                    "vek=999\n"
                                    "[other]\n"
                                    "VEKERR=5\n"
                                    "[logptr]\n"
                                    "VEKERR=7\n"));
  struct Case {
    const char* section;
    const char* key;
    // The optional keeps an empty value apart from a missing key: "QN=" has to give "", while
    // "noequals" gives nullopt.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"LOGPTR", "VEK", "120"},       // first section, first key of the name
      {"logptr", "qn", ""},           // present but empty
      {"LOGPTR", "quoted", " a b "},  // one pair of quotes taken off
      {"LOGPTR", "noequals", std::nullopt},
      {"LOGPTR", "VEKERR", std::nullopt},  // only the first section of a name counts
      {"OTHER", "vekerr", "5"},
      {"missing", "VEK", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadProfileString(path_, c.section, c.key), c.want);
  }
  // A missing file reads like a missing key, without an error of its own.
  EXPECT_EQ(ReadProfileString(dir_ + "/none.ini", "LOGPTR", "VEK"), std::nullopt);
}

TEST_F(ProfileTest, ReadsNumbersAsTheStringToIntegerConversion) {
  ASSERT_TRUE(WriteProfileStrings(path_, "S",
                                  {{"dec", " -42x"}, {"hex", "00001a2f"}, {"big", "99999999999"},
                                   {"text", "abc"}}));
  // The blank before the sign is dropped and the conversion stops at 'x', which leaves -42.
  EXPECT_EQ(ReadProfileInt(path_, "S", "dec", 7), -42);
  EXPECT_EQ(ReadProfileInt(path_, "S", "hex", 7, 16), 0x1a2f);
  // 99999999999 lies above the largest 32-bit number, 2147483647, and is held at that limit
  // instead of wrapping round.
  EXPECT_EQ(ReadProfileInt(path_, "S", "big", 7), INT32_MAX);
  // Text without digits is a present value and reads as 0. The default 7 is for the absent key on
  // the next line.
  EXPECT_EQ(ReadProfileInt(path_, "S", "text", 7), 0);
  EXPECT_EQ(ReadProfileInt(path_, "S", "none", 7), 7);
}

TEST_F(ProfileTest, WritesKeepEveryOtherLineAndTheStoredCase) {
  ASSERT_TRUE(ReplaceFileAtomically(path_,
                                    "; kept comment\n"
                                    "[LOGPTR]\n"
                                    "Vek=1\n"
                                    "foreign = x\n"
                                    "\n"
                                    "[LOGINFO]\n"
                                    "SYNC=1\n"));
  ASSERT_TRUE(WriteProfileString(path_, "logptr", "VEK", "250"));
  ASSERT_TRUE(WriteProfileString(path_, "LOGPTR", "QN", "3"));
  ASSERT_TRUE(WriteProfileString(path_, "New", "K", "v"));
  // "Vek" keeps its spelling though the write said "VEK". "QN" goes in after "foreign = x", the
  // last key line, and so before the blank line. The input had bare LF ends, and all lines come
  // back with CR LF.
  EXPECT_EQ(ReadWholeFile(path_),
            "; kept comment\r\n"
            "[LOGPTR]\r\n"
            "Vek=250\r\n"
            "foreign = x\r\n"
            "QN=3\r\n"
            "\r\n"
            "[LOGINFO]\r\n"
            "SYNC=1\r\n"
            "[New]\r\n"
            "K=v\r\n");
}

TEST_F(ProfileTest, CreatesTheFileAndDeletesKeysAndSections) {
  ASSERT_TRUE(WriteProfileStrings(path_, "LOGINFO", {{"QN", "0000001a"}, {"DATE", "01020304"}}));
  ASSERT_TRUE(WriteProfileString(path_, "LOGPTR", "VEK", "5"));
  // Both keys of the first write share one header, and the section of the second write is added at
  // the end.
  EXPECT_EQ(ReadWholeFile(path_), "[LOGINFO]\r\nQN=0000001a\r\nDATE=01020304\r\n[LOGPTR]\r\nVEK=5\r\n");
  EXPECT_TRUE(DeleteProfileKey(path_, "loginfo", "date"));
  EXPECT_TRUE(DeleteProfileKey(path_, "loginfo", "date"));  // gone already
  EXPECT_TRUE(DeleteProfileSection(path_, "LOGPTR"));
  // Deleting the section took its header and its key line, and the key deletes matched "LOGINFO"
  // and "DATE" written in lower case.
  EXPECT_EQ(ReadWholeFile(path_), "[LOGINFO]\r\nQN=0000001a\r\n");
}

TEST_F(ProfileTest, RefusesWhatALineCannotHoldAndAFileItCannotWrite) {
  EXPECT_FALSE(WriteProfileString(path_, "S", "a=b", "1"));
  EXPECT_FALSE(WriteProfileString(path_, "S", "", "1"));
  // Stored as "[x=1", this key would read back as a section header.
  EXPECT_FALSE(WriteProfileString(path_, "S", "[x", "1"));
  EXPECT_FALSE(WriteProfileString(path_, "S]", "k", "1"));
  EXPECT_FALSE(WriteProfileString(path_, "S", "k", "two\nlines"));
  // The refusals come before any file work, so not even an empty file has been created.
  EXPECT_FALSE(FileExists(path_));
  // A directory under a regular file cannot be written, whoever runs the test.
  ASSERT_TRUE(ReplaceFileAtomically(dir_ + "/plain", "x"));
  // The names are valid here, so the failure has to come from replacing the file.
  EXPECT_FALSE(WriteProfileString(dir_ + "/plain/logdat.ini", "S", "k", "1"));
}

// A FIFO at the file's name reads as a file that cannot be read (no value, no section), a
// change of it fails, and neither waits for the FIFO's writer; the FIFO stays.
TEST_F(ProfileTest, AFifoAtTheNameIsAFileThatCannotBeReadOrWritten) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  const auto without_waiting = [&](auto call) { return testing::WithoutWaitingOnFifo(path_, call); };
  EXPECT_EQ(without_waiting([&] { return ReadProfileString(path_, "LOGINFO", "QN"); }), std::nullopt);
  // The caller's default comes back, as for a missing key.
  EXPECT_EQ(without_waiting([&] { return ReadProfileInt(path_, "LOGPTR", "VEK", -1); }), -1);
  EXPECT_TRUE(without_waiting([&] { return ReadProfileSection(path_, "LOGINFO"); }).empty());
  EXPECT_FALSE(without_waiting([&] { return WriteProfileString(path_, "LOGINFO", "QN", "0000001a"); }));
  // Deleting a section that is not there succeeds, so false here shows that the unreadable file
  // was noticed before the search for the section.
  EXPECT_FALSE(without_waiting([&] { return DeleteProfileSection(path_, "LOGINFO"); }));
  // symlink_status looks at the name itself, so a regular file put in place of the FIFO would be
  // seen.
  EXPECT_EQ(std::filesystem::symlink_status(path_).type(), std::filesystem::file_type::fifo);
}

// Every write replaces the whole file, so two threads that read the same old text would drop each
// other's key. Each of the 4 threads writes its own key 25 times, and after the joins each key
// must hold its last value, 24.
TEST_F(ProfileTest, ThreadsWritingDifferentKeysLoseNone) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        WriteProfileString(path_, "S", "k" + std::to_string(t), std::to_string(i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ReadProfileString(path_, "S", "k" + std::to_string(t)), "24");
}

}  // namespace
}  // namespace platform
