#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace platform {
namespace {

constexpr char kDeviceKey[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710";

std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// Every key of a root with its values, walked through the public calls.
using Snapshot = std::map<std::string, std::vector<RegistryValue>>;

void Walk(const Registry& registry, RegistryRoot root, const std::string& path, Snapshot* out) {
  const std::optional<RegistryKey> key = registry.OpenKey(root, path);
  ASSERT_TRUE(key) << path;
  std::vector<RegistryValue> values;
  ASSERT_EQ(key->EnumValues(&values), RegistryStatus::kOk);
  (*out)[std::string(RegistryRootName(root)) + "\\" + path] = values;
  std::vector<std::string> subkeys;
  ASSERT_EQ(key->EnumSubKeys(&subkeys), RegistryStatus::kOk);
  for (const std::string& sub : subkeys) Walk(registry, root, path.empty() ? sub : path + "\\" + sub, out);
}

Snapshot TakeSnapshot(const Registry& registry) {
  Snapshot out;
  for (RegistryRoot root :
       {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser, RegistryRoot::kClassesRoot}) {
    Walk(registry, root, "", &out);
  }
  return out;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "registry_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string FilePath() const { return dir_ + "/registry.reg"; }
  Registry Reg() const { return Registry(FilePath()); }
  std::string FileBytes() const { return ReadWholeFile(FilePath()).value_or("<missing>"); }
  RegistryKey Device() const {
    std::optional<RegistryKey> key = Reg().CreateKey(RegistryRoot::kLocalMachine, kDeviceKey);
    EXPECT_TRUE(key);
    return *key;
  }

  std::string dir_;
};

// What the original platform's registry editor writes, with our Japanese texts in CP932.
std::string ExportedFile(const std::string& end) {
  const std::string desc = Sjis(u8"ｱﾀｲﾅｼ動作系");
  const std::string table = Sjis(u8"表");  // its second byte is a backslash
  return Lines({"REGEDIT4",
                "",
                "; exported from the shop's machine",
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710]",
                "\"Port\"=\"COM1\"",
                "\"Description\"=\"" + desc + "\"",
                "\"LogSaveDir\"=\"D:\\\\Pos\\\\Log\\\\\"",
                "\"Quote\"=\"say \\\"hi\\\"; ok\"",
                "\"Timeout\"=dword:0000001e",
                "\"Blob\"=hex:01,02,FF",
                "\"Path\"=hex(2):25,50,41,54,48,25,5c,62,69,6e,3b,25,50,41,54,48,25,5c,73,62,69,6e,3b,\\",
                "  25,50,41,54,48,25,5c,6c,69,62,00",
                "\"Multi\"=hex(7):61,00,62,00,00",
                "\"Nothing\"=hex(0):",
                "@=\"default text\"",
                "\"Gone\"=\"x\"",
                "\"GONE\"=-",
                "",
                "[HKLM\\SOFTWARE\\" + table + "\\" + table + "]",
                "\"" + table + "\"=\"" + table + "\"",
                "",
                "[HKEY_CURRENT_USER\\Dropped\\Sub]",
                "\"A\"=\"1\"",
                "[-HKCU\\Dropped]",
                ""},
               end);
}

TEST_F(RegistryTest, ReadsAnExportedFileWithEitherLineEnd) {
  for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CRLF");
    ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile(end)));
    std::optional<RegistryKey> key = Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
    ASSERT_TRUE(key);
    std::string text;
    EXPECT_EQ(key->QueryString("Description", &text), RegistryStatus::kOk);
    EXPECT_EQ(text, Sjis(u8"ｱﾀｲﾅｼ動作系"));
    EXPECT_EQ(key->QueryText("LogSaveDir"), "D:\\Pos\\Log\\");
    EXPECT_EQ(key->QueryText("Quote"), "say \"hi\"; ok");
    EXPECT_EQ(key->QueryText(""), "default text");
    uint32_t number = 0;
    EXPECT_EQ(key->QueryDword("Timeout", &number), RegistryStatus::kOk);
    EXPECT_EQ(number, 30u);
    RegistryValue value;
    ASSERT_EQ(key->QueryValue("Blob", &value), RegistryStatus::kOk);
    EXPECT_EQ(value, (RegistryValue{"Blob", kRegBinary, "\x01\x02\xFF"}));
    ASSERT_EQ(key->QueryValue("Path", &value), RegistryStatus::kOk);
    EXPECT_EQ(value.type, kRegExpandString);
    EXPECT_EQ(value.data, std::string("%PATH%\\bin;%PATH%\\sbin;%PATH%\\lib\0", 34));
    ASSERT_EQ(key->QueryValue("Multi", &value), RegistryStatus::kOk);
    EXPECT_EQ(value, (RegistryValue{"Multi", kRegMultiString, std::string("a\0b\0\0", 5)}));
    ASSERT_EQ(key->QueryValue("Nothing", &value), RegistryStatus::kOk);
    EXPECT_EQ(value, (RegistryValue{"Nothing", kRegNone, ""}));
    EXPECT_EQ(key->QueryValue("Gone", &value), RegistryStatus::kValueNotFound);

    const std::string table = Sjis(u8"表");
    key = Reg().OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE\\" + table + "\\" + table);
    ASSERT_TRUE(key) << "a second byte 0x5C is no path separator";
    EXPECT_EQ(key->QueryText(table), table);
    EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kCurrentUser, "Dropped"));
    EXPECT_TRUE(Reg().OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEforRetail")) << "parents exist";
  }
}

TEST_F(RegistryTest, ASnapshotAnswersFromOneReadingAndSeesNoLaterChange) {
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile("\r\n")));
  RegistryStatus status = RegistryStatus::kFileError;
  const RegistrySnapshot snapshot = Reg().Read(&status);
  ASSERT_EQ(status, RegistryStatus::kOk);
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)->SetString("Description", "new"),
            RegistryStatus::kOk);
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEforRetail"), RegistryStatus::kOk);

  const std::optional<RegistryKeyView> key = snapshot.OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryText("description"), Sjis(u8"ｱﾀｲﾅｼ動作系"));
  EXPECT_EQ(key->QueryText("Gone"), "");
  EXPECT_EQ(*key->FindValue("Blob"), (RegistryValue{"Blob", kRegBinary, "\x01\x02\xFF"}));
  EXPECT_TRUE(snapshot.OpenKey(RegistryRoot::kCurrentUser, "")) << "a root always exists";
  EXPECT_FALSE(snapshot.OpenKey(RegistryRoot::kCurrentUser, "Dropped"));
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)) << "the file did change";

  // The same text parsed from memory gives the same registry, and what it would save reads back.
  const RegistrySnapshot parsed = RegistrySnapshot::FromText(ExportedFile("\n"), &status);
  EXPECT_EQ(status, RegistryStatus::kOk);
  EXPECT_EQ(parsed.ToText(), snapshot.ToText());
  EXPECT_EQ(RegistrySnapshot::FromText(parsed.ToText()).ToText(), parsed.ToText());
  RegistrySnapshot::FromText("not a registry file", &status);
  EXPECT_EQ(status, RegistryStatus::kFileError);
}

// Texts the fuzz target found the saving to change: each must save as it reads.
TEST(RegistrySnapshotTest, WhatASaveWritesReadsBackTheSame) {
  const std::string cases[] = {
      std::string("REGEDIT4\r\n\rJ[Hld\n[\\-]\r\n\"\r", 25),  // a key named "-" below no root
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string saved = RegistrySnapshot::FromText(text).ToText();
    EXPECT_EQ(RegistrySnapshot::FromText(saved).ToText(), saved);
  }
}

TEST_F(RegistryTest, AKeyHandleMadeWithoutReadingStillNeverCreatesTheKey) {
  const RegistryKey key = Reg().KeyAt(RegistryRoot::kLocalMachine, kDeviceKey);
  EXPECT_EQ(key.SetString("BaudRate", "4800"), RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(FileExists(FilePath()));
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile("\r\n")));
  EXPECT_EQ(key.SetString("BAUDRATE", "4800"), RegistryStatus::kOk);
  EXPECT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)->QueryText("BaudRate"), "4800");
}

TEST_F(RegistryTest, WritesBackEverythingItReadInAStableCrLfFile) {
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile("\n")));
  const Snapshot read = TakeSnapshot(Reg());
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kClassesRoot, "Touched"));
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kClassesRoot, "Touched"), RegistryStatus::kOk);
  EXPECT_EQ(TakeSnapshot(Reg()), read);

  const std::string written = FileBytes();
  EXPECT_TRUE(written.starts_with("REGEDIT4\r\n\r\n[HKEY_"));
  for (size_t i = written.find('\n'); i != std::string::npos; i = written.find('\n', i + 1)) {
    ASSERT_EQ(written[i - 1], '\r') << "at byte " << i;
  }
  const std::string table = Sjis(u8"表");
  for (const std::string& line :
       {"\r\n\"Description\"=\"" + Sjis(u8"ｱﾀｲﾅｼ動作系") + "\"\r\n",
        std::string("\r\n\"LogSaveDir\"=\"D:\\\\Pos\\\\Log\\\\\"\r\n"),
        std::string("\r\n\"Timeout\"=dword:0000001e\r\n"), std::string("\r\n\"Blob\"=hex:01,02,ff\r\n"),
        std::string("\r\n@=\"default text\"\r\n"),
        "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + table + "\\" + table + "]\r\n", std::string(",\\\r\n  ")}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(written.find("Dropped"), std::string::npos);

  // Another save of the same content gives the same bytes.
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kClassesRoot, "Touched"));
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kClassesRoot, "Touched"), RegistryStatus::kOk);
  EXPECT_EQ(FileBytes(), written);
}

TEST_F(RegistryTest, ValuesThatCannotBeQuotedRoundTripAsTypedBinary) {
  const RegistryValue values[] = {
      {"LineBreak", kRegString, std::string("a\r\nb\0", 5)},
      {"NoNul", kRegString, "abc"},
      {"Empty", kRegString, ""},
      {"InnerNul", kRegString, std::string("a\0b\0", 4)},
      {"CutPair", kRegString, std::string("x\x93\0", 3)},  // a lead byte would swallow the quote
      {"ShortDword", kRegDword, "\x01\x02"},
      {"Long", kRegBinary, std::string(300, '\x5C')},
      {"Odd", 0x1234, std::string("\x00\x7F", 2)},
      {"ExpandSz", kRegExpandString, std::string("%HOME%\0", 7)},
  };
  const RegistryKey key = Device();
  for (const RegistryValue& value : values) ASSERT_EQ(key.SetValue(value), RegistryStatus::kOk) << value.name;
  std::vector<RegistryValue> read;
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)->EnumValues(&read), RegistryStatus::kOk);
  EXPECT_EQ(read, std::vector<RegistryValue>(std::begin(values), std::end(values)));
  EXPECT_NE(FileBytes().find("\"Odd\"=hex(1234):00,7f\r\n"), std::string::npos);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirStoredCase) {
  ASSERT_EQ(Device().SetString("BaudRate", "9600"), RegistryStatus::kOk);
  std::optional<RegistryKey> key = Reg().OpenKey(
      RegistryRoot::kLocalMachine, "software\\oleforretail\\serviceopos\\cashchanger\\BELMIqn-710");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Path(), kDeviceKey);
  ASSERT_EQ(key->SetString("BAUDRATE", "4800"), RegistryStatus::kOk);
  EXPECT_EQ(key->QueryText("baudrate"), "4800");
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEFORRETAIL"));

  const std::string bytes = FileBytes();
  EXPECT_NE(bytes.find("\r\n\"BaudRate\"=\"4800\"\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("BAUDRATE"), std::string::npos);
  EXPECT_EQ(bytes.find("OLEFORRETAIL"), std::string::npos);

  // Only single-byte letters fold: "ア" is 83 41 and "ヂ" is 83 61, which would be one name if
  // the second byte were folded as the letter it looks like.
  const std::string a = Sjis(u8"ア");
  const std::string a_folded = Sjis(u8"ヂ");
  ASSERT_EQ(key->SetString(a, "1"), RegistryStatus::kOk);
  ASSERT_EQ(key->SetString(a_folded, "2"), RegistryStatus::kOk);
  EXPECT_EQ(key->QueryText(a), "1");
  EXPECT_EQ(key->QueryText(a_folded), "2");
}

TEST_F(RegistryTest, OpeningAMissingKeyCreatesNothing) {
  RegistryStatus status = RegistryStatus::kOk;
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey, &status));
  EXPECT_EQ(status, RegistryStatus::kKeyNotFound);
  EXPECT_TRUE(ListDirectory(dir_, "*").empty()) << "neither the file nor its lock file";

  ASSERT_EQ(Device().SetString("Port", "COM1"), RegistryStatus::kOk);
  const std::string before = FileBytes();
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, std::string(kDeviceKey) + "\\Sub", &status));
  EXPECT_EQ(status, RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kCurrentUser, kDeviceKey));

  // A key deleted after it was opened is not brought back by a write to it.
  const RegistryKey key = *Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, kDeviceKey), RegistryStatus::kOk);
  EXPECT_EQ(key.SetString("BaudRate", "4800"), RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey));
  EXPECT_NE(FileBytes(), before);
  EXPECT_EQ(FileBytes().find("BelmiQN"), std::string::npos);
}

TEST_F(RegistryTest, RootsExistWithoutAFile) {
  const std::optional<RegistryKey> root = Reg().OpenKey(RegistryRoot::kCurrentUser, "");
  ASSERT_TRUE(root);
  std::vector<std::string> subkeys{"stale"};
  EXPECT_EQ(root->EnumSubKeys(&subkeys), RegistryStatus::kOk);
  EXPECT_TRUE(subkeys.empty());
  EXPECT_TRUE(ListDirectory(dir_, "*").empty());
  ASSERT_EQ(root->SetString("AtRoot", "1"), RegistryStatus::kOk);
  EXPECT_EQ(Reg().OpenKey(RegistryRoot::kCurrentUser, "\\")->QueryText("atroot"), "1");
  EXPECT_NE(FileBytes().find("\r\n[HKEY_CURRENT_USER]\r\n\"AtRoot\"=\"1\"\r\n"), std::string::npos);
}

TEST_F(RegistryTest, DeletesValuesAndKeysWithTheirSubkeys) {
  const std::string base = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\";
  for (const char* path : {"CashChanger\\A\\Deep", "CashChanger\\B", "CashChangerX"}) {
    ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kLocalMachine, base + path));
  }
  const RegistryKey key = Device();
  ASSERT_EQ(key.SetString("Port", "COM1"), RegistryStatus::kOk);
  EXPECT_EQ(key.DeleteValue("PORT"), RegistryStatus::kOk);
  EXPECT_EQ(key.DeleteValue("Port"), RegistryStatus::kValueNotFound);
  RegistryValue gone;
  EXPECT_EQ(key.QueryValue("Port", &gone), RegistryStatus::kValueNotFound);

  EXPECT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, base + "cashchanger"), RegistryStatus::kOk);
  EXPECT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, base + "CashChanger"), RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, base + "CashChanger\\A\\Deep"));
  std::vector<std::string> left;
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, base)->EnumSubKeys(&left), RegistryStatus::kOk);
  EXPECT_EQ(left, std::vector<std::string>{"CashChangerX"});
  EXPECT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, ""), RegistryStatus::kInvalidName);
}

TEST_F(RegistryTest, SetsValuesOfSeveralKeysInOneSaveOrNone) {
  const std::string other = "SOFTWARE\\OLEforRetail\\ServiceInfo";
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kLocalMachine, other));
  const RegistryKey key = Device();
  ASSERT_EQ(key.SetString("Port", "COM1"), RegistryStatus::kOk);
  const std::string before = FileBytes();
  const std::vector<RegistryKeyValues> with_missing = {
      {RegistryRoot::kLocalMachine, other, {RegistryValue::String("A", "1")}},
      {RegistryRoot::kLocalMachine, kDeviceKey + std::string("\\Missing"), {RegistryValue::String("B", "2")}},
  };
  EXPECT_EQ(Reg().SetValues(with_missing), RegistryStatus::kKeyNotFound);
  EXPECT_EQ(FileBytes(), before);

  const std::vector<RegistryKeyValues> both = {
      {RegistryRoot::kLocalMachine, other, {RegistryValue::String("A", "1")}},
      {RegistryRoot::kLocalMachine, kDeviceKey, {RegistryValue::String("PORT", "PIPE"), RegistryValue::String("B", "2")}},
  };
  EXPECT_EQ(Reg().SetValues(both), RegistryStatus::kOk);
  EXPECT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, other)->QueryText("a"), "1");
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegistryStatus::kOk);
  EXPECT_EQ(values, (std::vector<RegistryValue>{RegistryValue::String("Port", "PIPE"), RegistryValue::String("B", "2")}));
}

TEST_F(RegistryTest, TypedQueriesTellMissingFromWrongType) {
  const RegistryKey key = Device();
  ASSERT_EQ(key.SetValues({RegistryValue::String("Sz", "9600"),
                           RegistryValue::Dword("Dw", 0x3600 + '5'),
                           {"Ex", kRegExpandString, std::string("%HOME%\0", 7)},
                           {"Bin", kRegBinary, "ab"}}),
            RegistryStatus::kOk);
  struct Case {
    const char* name;
    RegistryStatus as_string;
    RegistryStatus as_dword;
    std::string text;  // QueryText: any type up to the first NUL
  };
  const Case cases[] = {
      {"sz", RegistryStatus::kOk, RegistryStatus::kWrongType, "9600"},
      {"DW", RegistryStatus::kWrongType, RegistryStatus::kOk, "56"},  // little-endian bytes 35 36 00 00
      {"ex", RegistryStatus::kOk, RegistryStatus::kWrongType, "%HOME%"},
      {"bin", RegistryStatus::kWrongType, RegistryStatus::kWrongType, "ab"},
      {"None", RegistryStatus::kValueNotFound, RegistryStatus::kValueNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    uint32_t number;
    EXPECT_EQ(key.QueryString(c.name, &text), c.as_string);
    EXPECT_EQ(key.QueryDword(c.name, &number), c.as_dword);
    EXPECT_EQ(key.QueryText(c.name), c.text);
  }
}

TEST_F(RegistryTest, RefusesToReadOrOverwriteAFileOfAnotherFormat) {
  const std::string unicode_export =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), unicode_export));
  RegistryStatus status = RegistryStatus::kOk;
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE", &status));
  EXPECT_EQ(status, RegistryStatus::kFileError);
  EXPECT_FALSE(Reg().CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\X", &status));
  EXPECT_EQ(status, RegistryStatus::kFileError);
  EXPECT_EQ(FileBytes(), unicode_export);
}

TEST_F(RegistryTest, RefusesNamesTheFileCannotHold) {
  const RegistryKey key = Device();
  const std::string before = FileBytes();
  for (const std::string& name : {std::string("a\nb"), std::string("tab\there"), std::string("cut\x93")}) {
    EXPECT_EQ(key.SetString(name, "x"), RegistryStatus::kInvalidName);
    EXPECT_FALSE(Reg().CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\" + name));
  }
  EXPECT_EQ(FileBytes(), before);
}

// Each writer sets its own values of one key, from its own Registry object.
void WriteValues(const std::string& file, const std::string& prefix, int count) {
  const std::optional<RegistryKey> key = Registry(file).OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
  ASSERT_TRUE(key);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(key->SetString(prefix + std::to_string(i), std::to_string(i)), RegistryStatus::kOk);
  }
}

void ExpectAllValues(const RegistryKey& key, const std::vector<std::string>& prefixes, int count) {
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegistryStatus::kOk);
  EXPECT_EQ(values.size(), prefixes.size() * count);
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < count; ++i) EXPECT_EQ(key.QueryText(prefix + std::to_string(i)), std::to_string(i));
  }
}

TEST_F(RegistryTest, ConcurrentWritersInThreadsLoseNothing) {
  const RegistryKey key = Device();
  const std::vector<std::string> prefixes = {"BaudRate", "PORT", "LogSaveDir", "WriteLog"};
  std::vector<std::thread> threads;
  for (const std::string& prefix : prefixes) threads.emplace_back(WriteValues, FilePath(), prefix, 25);
  for (std::thread& t : threads) t.join();
  ExpectAllValues(key, prefixes, 25);
  EXPECT_EQ(ListDirectory(dir_, "*"), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}))
      << "no temporary file is left behind";
}

TEST_F(RegistryTest, ConcurrentWriterInAnotherProcessLosesNothing) {
  const RegistryKey key = Device();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const std::optional<RegistryKey> own =
        Registry(FilePath()).OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
    bool ok = own.has_value();
    for (int i = 0; ok && i < 40; ++i)
      ok = own->SetString("Child" + std::to_string(i), std::to_string(i)) == RegistryStatus::kOk;
    ::_exit(ok ? 0 : 1);
  }
  WriteValues(FilePath(), "Parent", 40);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  ExpectAllValues(key, {"Child", "Parent"}, 40);
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(RegistryTest, DefaultFileFollowsTheEnvironment) {
  {
    const ScopedEnv file(kRegistryFileVariable, FilePath().c_str());
    EXPECT_EQ(DefaultRegistryPath(), FilePath());
    ASSERT_TRUE(
        Registry::Default().CreateKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    EXPECT_TRUE(Reg().OpenKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  }
  const ScopedEnv no_file(kRegistryFileVariable, nullptr);
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultRegistryPath(), "/cfg/ostrel/registry.reg");
  }
  const ScopedEnv relative_config("XDG_CONFIG_HOME", "relative");
  const ScopedEnv home("HOME", "/home/pos");
  EXPECT_EQ(DefaultRegistryPath(), "/home/pos/.config/ostrel/registry.reg");
}

TEST_F(RegistryTest, SerialCommMapsPortNamesToDevicePaths) {
  EXPECT_EQ(LookupSerialCommDevice(Reg(), "COM3"), "") << "no key, no file";
  const std::optional<RegistryKey> key =
      Reg().CreateKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
  ASSERT_TRUE(key);
  ASSERT_EQ(key->SetValues({RegistryValue::String("/dev/ttyUSB0", "COM3"),
                            RegistryValue::String("/dev/ttyACM0", "COM4"), RegistryValue::String("", "COM5"),
                            RegistryValue::Dword("/dev/ttyS9", 0)}),
            RegistryStatus::kOk);
  struct Case {
    const char* com_name;
    const char* device;
  };
  const Case cases[] = {{"COM3", "/dev/ttyUSB0"},
                        {"com3", "/dev/ttyUSB0"},
                        {"\\\\.\\COM4", "/dev/ttyACM0"},
                        {"COM5", ""},
                        {"COM9", ""},
                        {"", ""},
                        {"COM", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com_name);
    EXPECT_EQ(LookupSerialCommDevice(Reg(), c.com_name), c.device);
  }
  const ScopedEnv file(kRegistryFileVariable, FilePath().c_str());
  EXPECT_EQ(LookupSerialCommDevice("COM4"), "/dev/ttyACM0");
}

}  // namespace
}  // namespace platform
