/*
 * Exercises a registry that is kept as a REGEDIT4 text file: parsing, saving, name matching,
 * locking, symbolic links and the default path. The fixture gives each of its tests a temporary
 * directory; a test typically puts a whole file there, acts through Registry, RegistryKey or
 * RegistrySnapshot, and compares both what reads back and the raw bytes. Two sample texts, one as
 * exported and one as edited by hand, feed many of the tests. Saves on awkward files are judged
 * against the same save on a freshly written copy of the same registry, so the fresh copy serves
 * as the expected result.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/tests/fifo_reader.h"
#include "platform/files/tests/watched_pty.h"
#include "platform/registry/registry_internal.h"
#include "platform/text/text.h"

namespace platform {
namespace {

// A path below a root, without the root's name or a leading backslash. The sample texts spell the
// same key out in full in their bracket lines, so a change here has to be made there as well.
constexpr char kDeviceKey[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710";

// The line end follows each line, the last one included, so a final "" adds an empty line: {"a",
// ""} gives "a\r\n\r\n".
std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// Every key of a root with its values, walked through the public calls.
using Snapshot = std::map<std::string, std::vector<RegistryValue>>;

// Goes down by recursion, with an empty path standing for the root itself. The map key is the
// root's name, a backslash and the path, so a root's own entry ends in a backslash; the odd-file
// test splits the names again at that first backslash.
void Walk(const Registry& registry, RegistryRoot root, const std::string& path, Snapshot* out) {
  const std::optional<RegistryKey> key = registry.OpenKey(root, path);
  // An ASSERT leaves only this call of Walk. The caller goes on with the next subkey, and the test
  // is already marked as failed, so a partial snapshot cannot pass unnoticed.
  ASSERT_TRUE(key) << path;
  std::vector<RegistryValue> values;
  ASSERT_EQ(key->EnumValues(&values), RegistryStatus::kOk);
  (*out)[std::string(RegistryRootName(root)) + "\\" + path] = values;
  std::vector<std::string> subkeys;
  ASSERT_EQ(key->EnumSubKeys(&subkeys), RegistryStatus::kOk);
  // Directly below a root no separator is put in front: "" and "SOFTWARE" give "SOFTWARE", and the
  // next level gives "SOFTWARE\X".
  for (const std::string& sub : subkeys) Walk(registry, root, path.empty() ? sub : path + "\\" + sub, out);
}

// The values of a key stay in a vector, so comparing two snapshots also compares the order of the
// values. Use ContentOf where that order may differ.
Snapshot TakeSnapshot(const Registry& registry) {
  Snapshot out;
  // RootNamed tries the same three roots. A root added here but not there would make the odd-file
  // test fail on an unknown name.
  for (RegistryRoot root :
       {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser, RegistryRoot::kClassesRoot}) {
    Walk(registry, root, "", &out);
  }
  return out;
}

// Each key with its values' data by folded name: a value written in the place of a line that
// could not be read keeps that line's place and spelling.
using Content = std::map<std::string, std::map<std::string, std::pair<uint32_t, std::string>>>;
// Only value names are folded. Keys keep their spelling, so a save that respelled a key still
// shows up as a difference, and type and data must match exactly. Two values whose names fold
// alike would end as one entry, the later one.
Content ContentOf(const Registry& registry) {
  Content content;
  for (const auto& [key, values] : TakeSnapshot(registry)) {
    auto& out = content[key];
    for (const RegistryValue& value : values) out[ToUpperAscii(value.name)] = {value.type, value.data};
  }
  return content;
}

// GoogleTest builds a new fixture object for each test, so no file carries over from one to the
// next. That is why tests can compare whole directory listings and not just look for one file.
class RegistryTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string. dir_ is set
  // only after that has worked; a fatal failure here makes GoogleTest skip the test body, so no
  // test runs with an empty dir_.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "registry_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // remove_all deletes a symbolic link itself and does not follow it, so links that tests leave
  // here go without touching what they lead to. FIFOs and lock files go the same way.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string FilePath() const { return dir_ + "/registry.reg"; }
  // Builds a new object on the same path at each call. Tests use this to look at a change from
  // outside the object or handle that made it.
  Registry Reg() const { return Registry(FilePath()); }
  std::string FileBytes() const { return ReadWholeFile(FilePath()).value_or("<missing>"); }
  // Creates the key, with its parents and the file where needed. Tests that must not create
  // anything use OpenKey or KeyAt instead.
  RegistryKey Device() const {
    std::optional<RegistryKey> key = Reg().CreateKey(RegistryRoot::kLocalMachine, kDeviceKey);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
    // functions.
    EXPECT_TRUE(key);
    return *key;
  }

  // Holds no trailing slash; users append "/name".
  std::string dir_;
};

// What the original platform's registry editor writes, with our Japanese texts in CP932.
std::string ExportedFile(const std::string& end) {
  // Sjis gives the CP932 bytes of the text. The file holds these bytes and the tests compare
  // bytes, so no conversion to UTF-8 takes part.
  const std::string desc = Sjis(u8"ｱﾀｲﾅｼ動作系");
  // In CP932 this character is 95 5C. In the lines below it stands just before a closing quote, so
  // a parser that went byte by byte would see 5C 22, an escaped quote, and run past the end of the
  // string; in a key path it would split the name in two.
  const std::string table = Sjis(u8"表");  // its second byte is a backslash
  // Order matters in this text. "GONE"=- removes the "Gone" set on the line above it, in another
  // case, and [-HKCU\Dropped] removes a key that the section before it made, using the short root
  // name for one written with the long name. The hex data of "Path" goes on over a second line
  // after a trailing backslash.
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

// Both variants hold the same content and must read alike, so each expectation below runs once per
// line end. SCOPED_TRACE names the variant that failed.
TEST_F(RegistryTest, ReadsAnExportedFileWithEitherLineEnd) {
  for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
    SCOPED_TRACE(end == "\n" ? "LF" : "CRLF");
    ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile(end)));
    std::optional<RegistryKey> key = Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
    ASSERT_TRUE(key);
    std::string text;
    EXPECT_EQ(key->QueryString("Description", &text), RegistryStatus::kOk);
    EXPECT_EQ(text, Sjis(u8"ｱﾀｲﾅｼ動作系"));
    // The file doubles each backslash. The value ends in one, so its line ends in two backslashes
    // and a quote, which must not be taken for an escaped quote.
    EXPECT_EQ(key->QueryText("LogSaveDir"), "D:\\Pos\\Log\\");
    EXPECT_EQ(key->QueryText("Quote"), "say \"hi\"; ok");
    // The empty name asks for the key's default value, the line that begins with "@".
    EXPECT_EQ(key->QueryText(""), "default text");
    uint32_t number = 0;
    EXPECT_EQ(key->QueryDword("Timeout", &number), RegistryStatus::kOk);
    // The digits after dword: are hexadecimal: 1e is 1 * 16 + 14 = 30.
    EXPECT_EQ(number, 30u);
    RegistryValue value;
    ASSERT_EQ(key->QueryValue("Blob", &value), RegistryStatus::kOk);
    EXPECT_EQ(value, (RegistryValue{"Blob", kRegBinary, "\x01\x02\xFF"}));
    ASSERT_EQ(key->QueryValue("Path", &value), RegistryStatus::kOk);
    EXPECT_EQ(value.type, kRegExpandString);
    // The length is given so that the closing NUL, the last byte 00 of the hex data, is compared
    // too: 11 bytes up to the first semicolon, 12 up to the second, then 10 and the NUL make 34.
    EXPECT_EQ(value.data, std::string("%PATH%\\bin;%PATH%\\sbin;%PATH%\\lib\0", 34));
    ASSERT_EQ(key->QueryValue("Multi", &value), RegistryStatus::kOk);
    // A multi-string holds its NULs in the data: "a", NUL, "b", NUL and one more NUL to end the
    // list, 5 bytes. Without the length the literal would be cut at its first NUL.
    EXPECT_EQ(value, (RegistryValue{"Multi", kRegMultiString, std::string("a\0b\0\0", 5)}));
    ASSERT_EQ(key->QueryValue("Nothing", &value), RegistryStatus::kOk);
    // A type with no bytes after the colon is a value with empty data. It exists, unlike "Gone"
    // below, which gives kValueNotFound.
    EXPECT_EQ(value, (RegistryValue{"Nothing", kRegNone, ""}));
    EXPECT_EQ(key->QueryValue("Gone", &value), RegistryStatus::kValueNotFound);

    const std::string table = Sjis(u8"表");
    key = Reg().OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE\\" + table + "\\" + table);
    ASSERT_TRUE(key) << "a second byte 0x5C is no path separator";
    EXPECT_EQ(key->QueryText(table), table);
    // The text makes only Dropped\Sub and then deletes Dropped, so this also shows that a deletion
    // line takes a parent which had no section of its own.
    EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kCurrentUser, "Dropped"));
    EXPECT_TRUE(Reg().OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEforRetail")) << "parents exist";
  }
}

// Reads once, then changes and deletes through other objects, and expects the old content from the
// snapshot and the new state from the file.
TEST_F(RegistryTest, ASnapshotAnswersFromOneReadingAndSeesNoLaterChange) {
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile("\r\n")));
  // Starts at a failure so that the check below passes only if Read itself writes kOk.
  RegistryStatus status = RegistryStatus::kFileError;
  const RegistrySnapshot snapshot = Reg().Read(&status);
  ASSERT_EQ(status, RegistryStatus::kOk);
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)->SetString("Description", "new"),
            RegistryStatus::kOk);
  // Deletes an ancestor, which takes the device key with it. A snapshot that went back to the file
  // would now find no key at all, not just a changed value.
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEforRetail"), RegistryStatus::kOk);

  const std::optional<RegistryKeyView> key = snapshot.OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
  ASSERT_TRUE(key);
  // The name is asked for in lower case, so a snapshot's lookup ignores case just as a key
  // handle's does.
  EXPECT_EQ(key->QueryText("description"), Sjis(u8"ｱﾀｲﾅｼ動作系"));
  EXPECT_EQ(key->QueryText("Gone"), "");
  EXPECT_EQ(*key->FindValue("Blob"), (RegistryValue{"Blob", kRegBinary, "\x01\x02\xFF"}));
  EXPECT_TRUE(snapshot.OpenKey(RegistryRoot::kCurrentUser, "")) << "a root always exists";
  EXPECT_FALSE(snapshot.OpenKey(RegistryRoot::kCurrentUser, "Dropped"));
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)) << "the file did change";

  // The same text parsed from memory gives the same registry, and what it would save reads back.
  const RegistrySnapshot parsed = RegistrySnapshot::FromText(ExportedFile("\n"), &status);
  EXPECT_EQ(status, RegistryStatus::kOk);
  // One side was read from a CRLF file and the other from LF text, so equal results show that the
  // saved form does not depend on the line ends of the source.
  EXPECT_EQ(parsed.ToText(), snapshot.ToText());
  // Writing, parsing and writing again must give the same text. Without this, a registry could
  // drift a little with each save.
  EXPECT_EQ(RegistrySnapshot::FromText(parsed.ToText()).ToText(), parsed.ToText());
  // The returned snapshot is dropped on purpose; only the status matters. A text without the
  // REGEDIT4 header is a file error, not an empty registry.
  RegistrySnapshot::FromText("not a registry file", &status);
  EXPECT_EQ(status, RegistryStatus::kFileError);
}

// Texts the fuzz target found the saving to change: each must save as it reads.
TEST(RegistrySnapshotTest, WhatASaveWritesReadsBackTheSame) {
  // The length counts the whole literal without its closing NUL: 10 bytes of header line, 7 up to
  // the first bare LF, 6 for the key line and 2 for the rest, 25 in all. It has to follow any
  // change to the literal.
  const std::string cases[] = {
      std::string("REGEDIT4\r\n\rJ[Hld\n[\\-]\r\n\"\r", 25),  // a key named "-" below no root
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The first pass may drop what the parser does not take, so the input is not compared with it.
    // From there on the text must stay the same.
    const std::string saved = RegistrySnapshot::FromText(text).ToText();
    EXPECT_EQ(RegistrySnapshot::FromText(saved).ToText(), saved);
  }
}

TEST_F(RegistryTest, AKeyHandleMadeWithoutReadingStillNeverCreatesTheKey) {
  // KeyAt gives a handle without asking whether the key, or even the file, exists. The write below
  // is what finds out, so callers must check its status.
  const RegistryKey key = Reg().KeyAt(RegistryRoot::kLocalMachine, kDeviceKey);
  EXPECT_EQ(key.SetString("BaudRate", "4800"), RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(FileExists(FilePath()));
  // The handle was made before the file was there and still works now. It names a place in the
  // registry and holds none of its content.
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile("\r\n")));
  EXPECT_EQ(key.SetString("BAUDRATE", "4800"), RegistryStatus::kOk);
  EXPECT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)->QueryText("BaudRate"), "4800");
}

// A save in one root must not touch what it did not change in another. The key is created and
// deleted again, so the file has to come back byte for byte.
TEST_F(RegistryTest, ASaveElsewhereLeavesAnExportedFileAsItWas) {
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), ExportedFile("\n")));
  const Snapshot read = TakeSnapshot(Reg());
  // The second round starts from a file that a save has already written, which would show a change
  // that builds up or appears only then.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kClassesRoot, "Touched"));
    ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kClassesRoot, "Touched"), RegistryStatus::kOk);
    EXPECT_EQ(TakeSnapshot(Reg()), read);
    EXPECT_EQ(FileBytes(), ExportedFile("\n")) << "its LF line ends, comment, spellings and deletions too";
  }
}

// Builds a file from nothing through the calls and checks its exact layout: header, blank line,
// sections, CRLF throughout, lower-case hex and wrapped data.
TEST_F(RegistryTest, WritesNewKeysAndValuesInStableCrLfLines) {
  // Every key and value of the exported file, written anew through the calls.
  const RegistrySnapshot exported = RegistrySnapshot::FromText(ExportedFile("\r\n"));
  const std::string table = Sjis(u8"表");
  for (const std::string& path : {std::string(kDeviceKey), "SOFTWARE\\" + table + "\\" + table}) {
    const std::optional<RegistryKey> key = Reg().CreateKey(RegistryRoot::kLocalMachine, path);
    ASSERT_TRUE(key);
    // Hands over all values of the key in one save, in the order the snapshot holds them. "Gone"
    // is not among them, since parsing the exported text has already removed it.
    ASSERT_EQ(key->SetValues(exported.OpenKey(RegistryRoot::kLocalMachine, path)->Values()), RegistryStatus::kOk);
  }
  const std::string written = FileBytes();
  EXPECT_TRUE(written.starts_with("REGEDIT4\r\n\r\n[HKEY_"));
  // Looks at each LF in turn and wants a CR before it, so a single line written with a bare LF
  // fails with its position.
  for (size_t i = written.find('\n'); i != std::string::npos; i = written.find('\n', i + 1)) {
    ASSERT_EQ(written[i - 1], '\r') << "at byte " << i;
  }
  // The patterns include the line ends around them, so they match whole lines and not parts of
  // longer ones. The sample's hex:01,02,FF is expected as hex:01,02,ff, and the last pattern is a
  // line broken inside hex data: comma, backslash, CRLF and an indent of two spaces.
  for (const std::string& line :
       {"\r\n\"Description\"=\"" + Sjis(u8"ｱﾀｲﾅｼ動作系") + "\"\r\n",
        std::string("\r\n\"LogSaveDir\"=\"D:\\\\Pos\\\\Log\\\\\"\r\n"),
        std::string("\r\n\"Timeout\"=dword:0000001e\r\n"), std::string("\r\n\"Blob\"=hex:01,02,ff\r\n"),
        std::string("\r\n@=\"default text\"\r\n"),
        "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + table + "\\" + table + "]\r\n", std::string(",\\\r\n  ")}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(RegistrySnapshot::FromText(written).ToText(), written) << "written as a fresh file would be";

  // Another save of the same content gives the same bytes.
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kClassesRoot, "Touched"));
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kClassesRoot, "Touched"), RegistryStatus::kOk);
  EXPECT_EQ(FileBytes(), written);
}

// A registry file as a person leaves it after editing it by hand: comments, lines the parser
// does not take, odd spellings, an indented line with an LF line end, hex data over two lines,
// a key line without its bracket, and no line end at the end.
std::string HandEditedFile() {
  // The unescaped quotes in "Comment" and the nine digits of "LogSaveDate" (32 bits fit in eight)
  // make lines that the parser does not take, though a save must still keep them. The test cases
  // look lines up here by their exact bytes, and Edited wants each piece once only, so repeating
  // or respelling a line breaks them.
  return "REGEDIT4\r\n"
         "\r\n"
         "; Ostrel settings, edited by hand on the till\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710]\r\n"
         "\"PORT\"=\"COM1\"\r\n"
         "; 9600 until the new cable comes\r\n"
         "\"Baudrate\"=\"9600\"\r\n"
         "\"Comment\"=\"say \"hi\"\"\r\n"
         "\"LogSaveDate\"=dword:000000007\r\n"
         "  \"WriteLog\"=\"TRUE\"\n"
         "\"Blob\"=hex:01,02,\\\r\n"
         "  FF\r\n"
         "this line is not of the format\r\n"
         "\"Timeout\"=DWORD:0000001E\r\n"
         "\"Gone\"=\"x\"\r\n"
         "\"Gone\"=-\r\n"
         "\"Twice\"=\"1\"\r\n"
         "\"TWICE\"=\"2\"\r\n"
         "\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710\\Spare]\r\n"
         "\"Old\"=\"1\"\r\n"
         "\r\n"
         "; the spare key's note\r\n"
         "\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceInfo\\BELMI\\Cashchanger]\r\n"
         "\"LogDevName\"=\"Till 1\"\r\n"
         "; no second till yet\r\n"
         "\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unfinished\r\n"
         "\"Lost\"=\"in no key\"\r\n"
         "[-HKEY_CURRENT_USER\\Old]\r\n"
         "; end";
}

// The text with each `from` (found exactly once) replaced by its `to`.
using Edits = std::vector<std::pair<std::string, std::string>>;
// Works on its own copy and applies the edits in order, each to the result of the one before. An
// empty list gives the text back unchanged, which is how a case says that a save must not alter a
// byte.
std::string Edited(std::string text, const Edits& edits) {
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT does not stop the function, and replace throws std::out_of_range for npos, so a piece
    // that was not found is passed over here.
    if (at == std::string::npos) continue;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "more than once: " << from;
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each case names a save and the exact text changes it may make. The rest of the file, with its
// comments, unreadable lines, spellings and mixed line ends, must stay as it was.
TEST_F(RegistryTest, ASaveRewritesOnlyTheLinesOfWhatItChanges) {
  const std::string device = kDeviceKey;
  const std::string info = "SOFTWARE\\OLEforRetail\\ServiceInfo\\BELMI\\Cashchanger";
  const std::string twice = "\"TWICE\"=\"2\"\r\n";
  struct Case {
    const char* what;
    // Runs twice per case, on the file edited by hand and on the fresh one, so it has to work on
    // the registry passed in and not on one it captured.
    std::function<RegistryStatus(const Registry&)> save;
    Edits edits;
  };
  // Turns a function on a key into a save on a registry. The inner lambda captures by copy, so it
  // keeps its own function and path after in_device has returned.
  const auto in_device = [&](auto set) {
    return [=](const Registry& registry) { return set(registry.KeyAt(RegistryRoot::kLocalMachine, device)); };
  };
  const Case cases[] = {
      {"an Execute that changed only Baudrate",
       in_device([](const RegistryKey& key) { return key.SetString("BaudRate", "4800"); }),
       {{"\"Baudrate\"=\"9600\"\r\n", "\"Baudrate\"=\"4800\"\r\n"}}},
      {"values set to what they hold",
       in_device([](const RegistryKey& key) {
         // The name differs in case, 30 is the line's 0000001E, and the bytes are those of the hex
         // data split over two lines. Nothing differs in content, so even these unusual spellings
         // must stay.
         return key.SetValues({RegistryValue::String("baudrate", "9600"), RegistryValue::Dword("Timeout", 30),
                               {"Blob", kRegBinary, "\x01\x02\xFF"}});
       }),
       {}},
      {"an indented line keeps its indentation and LF line end",
       in_device([](const RegistryKey& key) { return key.SetString("writelog", "FALSE"); }),
       {{"  \"WriteLog\"=\"TRUE\"\n", "  \"WriteLog\"=\"FALSE\"\n"}}},
      {"hex data over two lines",
       in_device([](const RegistryKey& key) { return key.SetValue({"BLOB", kRegBinary, "\x01\x02\x03"}); }),
       {{"\"Blob\"=hex:01,02,\\\r\n  FF\r\n", "\"Blob\"=hex:01,02,03\r\n"}}},
      {"a value named as an unreadable line takes that line's place",
       in_device([](const RegistryKey& key) {
         // The two unreadable lines are not values, so in content these are new ones. They still
         // take the place of those lines; added after the last value, they would leave the broken
         // line and the new one side by side under one name.
         return key.SetValues({RegistryValue::String("LogSaveDate", "7"), RegistryValue::String("comment", "say \"hi\"")});
       }),
       {{"\"LogSaveDate\"=dword:000000007\r\n", "\"LogSaveDate\"=\"7\"\r\n"},
        {"\"Comment\"=\"say \"hi\"\"\r\n", "\"Comment\"=\"say \\\"hi\\\"\"\r\n"}}},
      {"a new value goes after the key's last value line",
       in_device([](const RegistryKey& key) { return key.SetString("RJBoxPreCheck", "1"); }),
       {{twice, twice + "\"RJBoxPreCheck\"=\"1\"\r\n"}}},
      {"a deleted value set again goes there too",
       in_device([](const RegistryKey& key) { return key.SetString("Gone", "back"); }),
       {{twice, twice + "\"Gone\"=\"back\"\r\n"}}},
      {"a value that two lines set is deleted with both",
       in_device([](const RegistryKey& key) { return key.DeleteValue("twice"); }),
       {{"\"Twice\"=\"1\"\r\n" + twice, ""}}},
      {"one save in two keys",
       [&](const Registry& registry) {
         // Both keys go in one call, and each edit must land in its own section: one replaces a
         // line, the other adds one after the last value of its key and before the comment below
         // that.
         return registry.SetValues(
             {{RegistryRoot::kLocalMachine, device, {RegistryValue::String("BaudRate", "2400")}},
              {RegistryRoot::kLocalMachine, info, {RegistryValue::String("LogDevName2", "Till 2")}}});
       },
       {{"\"Baudrate\"=\"9600\"\r\n", "\"Baudrate\"=\"2400\"\r\n"},
        {"\"LogDevName\"=\"Till 1\"\r\n", "\"LogDevName\"=\"Till 1\"\r\n\"LogDevName2\"=\"Till 2\"\r\n"}}},
      {"a new key goes before the first key that sorts after it, and the comment above that key",
       [&](const Registry& registry) {
         // The file is not sorted. The search runs in file order, and the section ending in 710 is
         // the first that sorts after 520. The ServiceInfo section sorts before both, yet it
         // stands further down and does not matter here.
         return registry.CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-520")
                    ? RegistryStatus::kOk
                    : RegistryStatus::kFileError;
       },
       {{"\r\n; Ostrel settings",
         "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-520]\r\n\r\n; Ostrel settings"}}},
      {"a new key that sorts last goes at the end",
       [&](const Registry& registry) {
         // The text ends in "; end" without a line end. The save has to close that line first and
         // then put a blank line, or the new bracket line would become part of the comment.
         const std::optional<RegistryKey> key = registry.CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\Zeta");
         return key ? key->SetString("A", "1") : RegistryStatus::kFileError;
       },
       {{"\r\n; end", "\r\n; end\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta]\r\n\"A\"=\"1\"\r\n"}}},
      {"a new key that a \"[-KEY]\" line deletes goes after that line, though it sorts before every key",
       [&](const Registry& registry) {
         // HKEY_CURRENT_USER sorts before HKEY_LOCAL_MACHINE, so by order alone the section would
         // go to the top. The deletion line near the end would then remove it again at the next
         // reading, so it must come after that line.
         const std::optional<RegistryKey> key = registry.CreateKey(RegistryRoot::kCurrentUser, "Old");
         return key ? key->SetString("A", "1") : RegistryStatus::kFileError;
       },
       {{"\r\n; end", "\r\n; end\r\n\r\n[HKEY_CURRENT_USER\\Old]\r\n\"A\"=\"1\"\r\n"}}},
      {"a deleted key takes its lines, not the comment below them",
       [&](const Registry& registry) { return registry.DeleteKey(RegistryRoot::kLocalMachine, device + "\\Spare"); },
       {{"[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710\\Spare]\r\n\"Old\"=\"1\"\r\n\r\n",
         ""}}},
  };
  // Holds the same registry as ToText writes it, without comments or unreadable lines. A save on
  // it has nothing to work around.
  const std::string fresh_file = dir_ + "/fresh.reg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same save in the same registry written afresh gives the keys and values to expect.
    ASSERT_TRUE(ReplaceFileAtomically(FilePath(), HandEditedFile()));
    // Both files are put back for each case, so no case sees what an earlier one saved.
    ASSERT_TRUE(ReplaceFileAtomically(fresh_file, RegistrySnapshot::FromText(HandEditedFile()).ToText()));
    ASSERT_EQ(c.save(Reg()), RegistryStatus::kOk);
    ASSERT_EQ(c.save(Registry(fresh_file)), RegistryStatus::kOk);
    // The bytes show that nothing else was touched, and the comparison of contents below shows
    // that the edited text also means the right thing. Either check alone could miss a mistake in
    // the other.
    EXPECT_EQ(FileBytes(), Edited(HandEditedFile(), c.edits));
    EXPECT_EQ(ContentOf(Reg()), ContentOf(Registry(fresh_file)));
  }
}

// Files of shapes that a save must work around: a key deleted and made again, a key with two
// sections, keys that exist only as parents of others, values set twice, deleted and unreadable,
// hex data cut off at the end of the file, LF line ends, a byte-order mark, no blank lines.
const char* const kOddFiles[] = {
    "\xEF\xBB\xBFREGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\n"
    "\"x\"=\"1\"\n"
    "; keep 1\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"
    "\"y\"=dword:2\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\n"
    "; keep 2\n"
    "[hkey_local_machine\\software\\a\\b\\c]\n"
    "\"z\"=hex:01,\\\n"
    " 02\n"
    "\"bad\"=dword:\n"
    "\"z\"=-\n"
    "\"z\"=hex:03\n"
    "\"Bin\"=hex:04,\\",

    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\P\\Q\\R]\r\n"
    "\"v\"=\"1\"\r\n"
    "; keep 1\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\P\\Q\\R]\r\n"
    "\"V\"=\"2\"\r\n"
    "\"w\"=dword:123456789\r\n"
    "\"w\"=-\r\n"
    "\"w\"=\"unterminated\r\n"
    "; keep 2\r\n"
    "[HKEY_CURRENT_USER\\P\\S]\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "; keep 3\r\n"
    "[HKEY_CLASSES_ROOT]\r\n"
    "\"AtRoot\"=\"r\"\r\n",

    "REGEDIT4\r\n"
    "; keep 1\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\M]\r\n"
    "\"Bin\"=hex:04,\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\M\\N]\r\n"
    "; keep 2\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\L]\r\n"
    "\"w\"=\"1\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\m]\r\n"
    "\"W\"=\"2\"\r\n"
    "; keep 3",
};

// Finds the root by comparing with each RegistryRootName. An unknown name marks the test as failed
// but still returns a root, since the function has to return something.
RegistryRoot RootNamed(std::string_view name) {
  for (RegistryRoot root : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser, RegistryRoot::kClassesRoot}) {
    if (name == RegistryRootName(root)) return root;
  }
  ADD_FAILURE() << name;
  return RegistryRoot::kLocalMachine;
}

// The lines of the text that begin with "; keep", in order.
std::vector<std::string> KeptComments(const std::string& text) {
  std::vector<std::string> kept;
  for (size_t at = text.find("; keep"); at != std::string::npos; at = text.find("; keep", at + 1)) {
    // A comment that ends the file has no line end after it, as "; keep 3" in the last odd file.
    // find_first_of then gives npos, the length becomes very large, and substr cuts it to what is
    // left of the text.
    kept.push_back(text.substr(at, text.find_first_of("\r\n", at) - at));
  }
  return kept;
}

// Every kind of save, in every key of each odd file, gives the keys and values that the same
// save gives in the same registry written afresh, and keeps every comment.
TEST_F(RegistryTest, EverySaveOfAnOddFileReadsAsTheSameSaveOfAFreshFile) {
  const std::string fresh_file = dir_ + "/fresh.reg";
  // Copies each literal into a std::string, which the comparisons and the file calls below work
  // with.
  for (const std::string file : kOddFiles) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(ReplaceFileAtomically(FilePath(), file));
    using Save = std::function<RegistryStatus(const Registry&)>;
    // The saves are collected before any of them runs, because running one replaces the file whose
    // keys and values are being listed here.
    std::vector<std::pair<std::string, Save>> saves;
    for (const auto& [name, values] : TakeSnapshot(Reg())) {
      // Walk puts a backslash after the root's name even for the root itself, so
      // "HKEY_CLASSES_ROOT\" splits into the root and an empty path.
      const size_t slash = name.find('\\');
      const RegistryRoot root = RootNamed(name.substr(0, slash));
      const std::string path = slash == std::string::npos ? "" : name.substr(slash + 1);
      // Besides a name that is new, these are names that some odd files hold in another case, in a
      // deleted or an unreadable line, and "" for the default value. The key's own names are added
      // below. A name listed twice only runs its saves twice.
      std::vector<std::string> names = {"New", "BAD", "w", "z", "bin", ""};
      for (const RegistryValue& value : values) names.push_back(value.name);
      for (const std::string& value : names) {
        // Captures by copy, since the snapshot and the loop variables are gone when the saves run.
        saves.emplace_back(name + " set " + value, [=](const Registry& registry) {
          return registry.KeyAt(root, path).SetString(value, "set");
        });
        saves.emplace_back(name + " delete " + value, [=](const Registry& registry) {
          return registry.KeyAt(root, path).DeleteValue(value);
        });
      }
      saves.emplace_back(name + " new subkey", [=](const Registry& registry) {
        // For a root the path is empty and the new name begins with a backslash, "\Sub". Both
        // files get the same name, so the comparison holds there too.
        const std::optional<RegistryKey> key = registry.CreateKey(root, path + "\\Sub");
        return key ? key->SetDword("n", 1) : RegistryStatus::kFileError;
      });
      // A root cannot be deleted and gives kInvalidName. The case stays in the list, because both
      // files must then give that same status and keep their content.
      saves.emplace_back(name + " delete key", [=](const Registry& registry) { return registry.DeleteKey(root, path); });
    }
    for (const auto& [what, save] : saves) {
      SCOPED_TRACE(what);
      ASSERT_TRUE(ReplaceFileAtomically(FilePath(), file));
      ASSERT_TRUE(ReplaceFileAtomically(fresh_file, RegistrySnapshot::FromText(file).ToText()));
      // The two results are compared with each other and not with kOk. Deleting a value that is
      // not there is a failure, and it must be the same failure in both files.
      EXPECT_EQ(save(Reg()), save(Registry(fresh_file)));
      EXPECT_EQ(ContentOf(Reg()), ContentOf(Registry(fresh_file)));
      // The fresh file has no comments to compare with, so they are checked against the original
      // text, in number and order.
      EXPECT_EQ(KeptComments(FileBytes()), KeptComments(file));
    }
  }
}

// Checks lookup, deletion and replacement by name in a key with many values, where the stored case
// and the asked case differ at nearly each step.
TEST_F(RegistryTest, ManyValuesOfOneKeyAreFoundByNameWithoutCase) {
  constexpr int kValues = 40;
  std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\r\n";
  for (int i = 0; i < kValues; ++i) text += "\"Value" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\r\n";
  // Within the file itself, Value5 is deleted under another case and Value7 gets new data under
  // another case. The key thus starts with 39 values, and Value7 already reads "seven".
  text += "\"VALUE5\"=-\r\n\"value7\"=\"seven\"\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), text));
  const RegistryKey key = Reg().KeyAt(RegistryRoot::kLocalMachine, "SOFTWARE\\Big");
  ASSERT_EQ(key.DeleteValue("value20"), RegistryStatus::kOk);
  ASSERT_EQ(key.SetString("VALUE30", "thirty"), RegistryStatus::kOk);
  ASSERT_EQ(key.SetString("Value5", "back"), RegistryStatus::kOk);

  // Maps each stored name to its data. Value5 stays in with the data "5", only so that its name is
  // checked and counted; the loop below expects "back" for it.
  std::map<std::string, std::string> want;
  for (int i = 0; i < kValues; ++i) want["Value" + std::to_string(i)] = std::to_string(i);
  want.erase("Value20");
  want["Value30"] = "thirty";
  want["Value7"] = "seven";
  const RegistrySnapshot snapshot = Reg().Read();
  const std::optional<RegistryKeyView> view = snapshot.OpenKey(RegistryRoot::kLocalMachine, "software\\big");
  ASSERT_TRUE(view);
  for (const auto& [name, data] : want) {
    SCOPED_TRACE(name);
    // Both forms differ from the stored name, so a lookup that compared exactly would find none of
    // these values.
    const std::string other_case = name == "Value5" ? "value5" : ToUpperAscii(name);
    EXPECT_EQ(view->QueryText(other_case), name == "Value5" ? "back" : data);
    ASSERT_NE(view->FindValue(other_case), nullptr);
    // The first spelling stays: VALUE30 replaced the data of "Value30", and the file's own
    // "value7" line that of "Value7".
    EXPECT_EQ(view->FindValue(other_case)->name, name);
  }
  EXPECT_EQ(view->FindValue("Value20"), nullptr);
  // 40 values less Value20 make 39. Value5 was deleted and set again, so it counts once.
  ASSERT_EQ(view->Values().size(), want.size());
  EXPECT_EQ(view->Values().back().name, "Value5") << "set again after its deletion, it comes last";
  EXPECT_EQ(key.QueryText("value39"), "39");
}

// A quoted line stands for text with a single closing NUL and no line break. Data of any other
// shape has to go out as hex with its type, or it would come back changed.
TEST_F(RegistryTest, ValuesThatCannotBeQuotedRoundTripAsTypedBinary) {
  // The lengths keep NULs that a plain literal would lose. "NoNul", "Empty" and "InnerNul" are
  // strings without the usual closing NUL or with one in the middle, "ShortDword" has 2 bytes
  // where a dword has 4, and "Long" has 300 bytes of 5C, which the hex form must not take for
  // escapes.
  const RegistryValue values[] = {
      {"LineBreak", kRegString, std::string("a\r\nb\0", 5)},
      {"NoNul", kRegString, "abc"},
      {"Empty", kRegString, ""},
      {"InnerNul", kRegString, std::string("a\0b\0", 4)},
      {"ShortDword", kRegDword, "\x01\x02"},
      {"Long", kRegBinary, std::string(300, '\x5C')},
      {"Odd", 0x1234, std::string("\x00\x7F", 2)},
      {"ExpandSz", kRegExpandString, std::string("%HOME%\0", 7)},
  };
  const RegistryKey key = Device();
  for (const RegistryValue& value : values) ASSERT_EQ(key.SetValue(value), RegistryStatus::kOk) << value.name;
  std::vector<RegistryValue> read;
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey)->EnumValues(&read), RegistryStatus::kOk);
  // Compares the whole list, so the values must also come back in the order in which they were
  // set.
  EXPECT_EQ(read, std::vector<RegistryValue>(std::begin(values), std::end(values)));
  // The type number goes in brackets in hexadecimal, so a type without a name of its own is kept
  // as well.
  EXPECT_NE(FileBytes().find("\"Odd\"=hex(1234):00,7f\r\n"), std::string::npos);
}

// Opens, sets and creates under other spellings, then looks at the bytes to make sure that none of
// those spellings reached the file.
TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirStoredCase) {
  ASSERT_EQ(Device().SetString("BaudRate", "9600"), RegistryStatus::kOk);
  std::optional<RegistryKey> key = Reg().OpenKey(
      RegistryRoot::kLocalMachine, "software\\oleforretail\\serviceopos\\cashchanger\\BELMIqn-710");
  ASSERT_TRUE(key);
  // The handle gives the stored path, not the spelling it was opened with.
  EXPECT_EQ(key->Path(), kDeviceKey);
  ASSERT_EQ(key->SetString("BAUDRATE", "4800"), RegistryStatus::kOk);
  EXPECT_EQ(key->QueryText("baudrate"), "4800");
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\OLEFORRETAIL"));

  // A new key spells its parents as they are stored, wherever its line goes in the file.
  const std::optional<RegistryKey> sibling = Reg().CreateKey(RegistryRoot::kLocalMachine, "software\\oleforretail\\Another");
  ASSERT_TRUE(sibling);
  EXPECT_EQ(sibling->Path(), "SOFTWARE\\OLEforRetail\\Another");
  std::vector<std::string> subkeys;
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, "")->EnumSubKeys(&subkeys), RegistryStatus::kOk);
  // One entry only: a second SOFTWARE would mean that a parent had been made again under another
  // case.
  EXPECT_EQ(subkeys, std::vector<std::string>{"SOFTWARE"});

  const std::string bytes = FileBytes();
  EXPECT_NE(bytes.find("\r\n\"BaudRate\"=\"4800\"\r\n"), std::string::npos);
  // Looks for the other spellings in the raw text. Reading back through the calls could not show
  // them, since lookups ignore case.
  EXPECT_EQ(bytes.find("BAUDRATE"), std::string::npos);
  EXPECT_EQ(bytes.find("OLEFORRETAIL"), std::string::npos);
  EXPECT_EQ(bytes.find("oleforretail"), std::string::npos);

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
  // Starts at kOk so that the check below passes only if the failed open writes its own status.
  RegistryStatus status = RegistryStatus::kOk;
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey, &status));
  EXPECT_EQ(status, RegistryStatus::kKeyNotFound);
  EXPECT_TRUE(ListDirectory(dir_, "*").empty()) << "neither the file nor its lock file";

  ASSERT_EQ(Device().SetString("Port", "COM1"), RegistryStatus::kOk);
  const std::string before = FileBytes();
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, std::string(kDeviceKey) + "\\Sub", &status));
  EXPECT_EQ(status, RegistryStatus::kKeyNotFound);
  // The same path under another root is another key. The roots share nothing.
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kCurrentUser, kDeviceKey));

  // A key deleted after it was opened is not brought back by a write to it.
  const RegistryKey key = *Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
  ASSERT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, kDeviceKey), RegistryStatus::kOk);
  EXPECT_EQ(key.SetString("BaudRate", "4800"), RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, kDeviceKey));
  // The two checks go together: the deletion did change the file, and the failed write did not put
  // the key's section back.
  EXPECT_NE(FileBytes(), before);
  EXPECT_EQ(FileBytes().find("BelmiQN"), std::string::npos);
}

TEST_F(RegistryTest, RootsExistWithoutAFile) {
  const std::optional<RegistryKey> root = Reg().OpenKey(RegistryRoot::kCurrentUser, "");
  ASSERT_TRUE(root);
  // Starts with an entry so that the test notices a call which appends to the list or leaves it
  // alone when there are no subkeys.
  std::vector<std::string> subkeys{"stale"};
  EXPECT_EQ(root->EnumSubKeys(&subkeys), RegistryStatus::kOk);
  EXPECT_TRUE(subkeys.empty());
  EXPECT_TRUE(ListDirectory(dir_, "*").empty());
  ASSERT_EQ(root->SetString("AtRoot", "1"), RegistryStatus::kOk);
  // A path of a single backslash names the root, just as an empty one does.
  EXPECT_EQ(Reg().OpenKey(RegistryRoot::kCurrentUser, "\\")->QueryText("atroot"), "1");
  // A root's own values go under a bracket line with the root's name alone, without a trailing
  // backslash.
  EXPECT_NE(FileBytes().find("\r\n[HKEY_CURRENT_USER]\r\n\"AtRoot\"=\"1\"\r\n"), std::string::npos);
}

TEST_F(RegistryTest, DeletesValuesAndKeysWithTheirSubkeys) {
  const std::string base = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\";
  // CashChangerX begins with the whole name of the key deleted below but is its sibling. A
  // deletion that compared plain prefixes, without asking for a separator after the name, would
  // take it too.
  for (const char* path : {"CashChanger\\A\\Deep", "CashChanger\\B", "CashChangerX"}) {
    ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kLocalMachine, base + path));
  }
  const RegistryKey key = Device();
  ASSERT_EQ(key.SetString("Port", "COM1"), RegistryStatus::kOk);
  EXPECT_EQ(key.DeleteValue("PORT"), RegistryStatus::kOk);
  // A second deletion of the same value reports that it is missing, so callers can tell whether
  // they removed something.
  EXPECT_EQ(key.DeleteValue("Port"), RegistryStatus::kValueNotFound);
  RegistryValue gone;
  EXPECT_EQ(key.QueryValue("Port", &gone), RegistryStatus::kValueNotFound);

  EXPECT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, base + "cashchanger"), RegistryStatus::kOk);
  EXPECT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, base + "CashChanger"), RegistryStatus::kKeyNotFound);
  EXPECT_FALSE(Reg().OpenKey(RegistryRoot::kLocalMachine, base + "CashChanger\\A\\Deep"));
  std::vector<std::string> left;
  // base ends in a backslash, and the path still opens the key itself.
  ASSERT_EQ(Reg().OpenKey(RegistryRoot::kLocalMachine, base)->EnumSubKeys(&left), RegistryStatus::kOk);
  EXPECT_EQ(left, std::vector<std::string>{"CashChangerX"});
  // An empty path names the root, which exists at all times and so cannot be deleted.
  EXPECT_EQ(Reg().DeleteKey(RegistryRoot::kLocalMachine, ""), RegistryStatus::kInvalidName);
}

TEST_F(RegistryTest, SetsValuesOfSeveralKeysInOneSaveOrNone) {
  const std::string other = "SOFTWARE\\OLEforRetail\\ServiceInfo";
  ASSERT_TRUE(Reg().CreateKey(RegistryRoot::kLocalMachine, other));
  const RegistryKey key = Device();
  ASSERT_EQ(key.SetString("Port", "COM1"), RegistryStatus::kOk);
  const std::string before = FileBytes();
  // The key that exists comes first on purpose. A save that wrote as it went along would have set
  // "A" before it met the missing key, and the comparison of bytes below would show it.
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
  // "PORT" replaced the data but kept the stored name and its place; "B" was new and went after
  // it.
  EXPECT_EQ(values, (std::vector<RegistryValue>{RegistryValue::String("Port", "PIPE"), RegistryValue::String("B", "2")}));
}

// QueryText gives an empty string both for a missing value and for an empty one. The typed queries
// return a status, so they can tell a missing value from one of the wrong type.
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
  // QueryString takes plain and expandable strings alike, without expanding: "%HOME%" comes back
  // as stored. Binary data fits neither typed query, yet QueryText still shows its bytes.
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

// A file with another header must give a file error on reading and on saving. If it counted as an
// empty registry, the next save would replace everything in it.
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

// A FIFO at the registry's name, or behind a link there, is a file that cannot be read: every
// read and save fails at once instead of waiting for a writer, and the FIFO stays.
TEST_F(RegistryTest, AFifoAtTheFilesNameFailsEveryReadAndSaveWithoutWaiting) {
  // Opening a FIFO to read waits until some process opens it to write, so a plain open here would
  // hang the test.
  ASSERT_EQ(::mkfifo(FilePath().c_str(), 0600), 0);
  const std::string link = dir_ + "/link.reg";
  ASSERT_EQ(::symlink(FilePath().c_str(), link.c_str()), 0);
  for (const std::string& name : {FilePath(), link}) {
    SCOPED_TRACE(name);
    const Registry registry(name);
    // The helper is given the FIFO's own path even when the registry is named through the link,
    // because that is where an open would wait.
    const auto status_of = [&](const std::function<RegistryStatus()>& call) {
      return testing::WithoutWaitingOnFifo(FilePath(), call);
    };
    EXPECT_EQ(status_of([&] {
                RegistryStatus status = RegistryStatus::kOk;
                registry.Read(&status);
                return status;
              }),
              RegistryStatus::kFileError);
    EXPECT_EQ(status_of([&] {
                RegistryStatus status = RegistryStatus::kOk;
                registry.CreateKey(RegistryRoot::kLocalMachine, kDeviceKey, &status);
                return status;
              }),
              RegistryStatus::kFileError);
    EXPECT_EQ(status_of([&] { return registry.KeyAt(RegistryRoot::kLocalMachine, kDeviceKey).SetString("PORT", "COM1"); }),
              RegistryStatus::kFileError);
    // symlink_status does not follow links, so it shows what stands at the name itself. A save
    // that had put a new file there would turn up as a regular file.
    EXPECT_EQ(std::filesystem::symlink_status(FilePath()).type(), std::filesystem::file_type::fifo);
  }
}

// Whatever stands at the lock's name that is no regular file (a FIFO, a link to one, a link to a
// serial port) is a lock that cannot be had: a read goes on unlocked, a save fails and leaves the
// file as it was, and nothing there is ever opened, so nothing waits on it.
TEST_F(RegistryTest, NoRegularFileAtTheLocksNameIsALockThatCannotBeHad) {
  // Makes the file while the lock's name is still free, so that there is content for the reads to
  // find and for the failing saves to leave alone.
  ASSERT_EQ(Device().SetString("PORT", "COM1"), RegistryStatus::kOk);
  const std::string lock = FilePath() + ".lock";
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::WatchedPty port;
  ASSERT_TRUE(port.Ok());
  struct Case {
    const char* name;
    // Puts the object at the lock's name and returns 0 on success, as mkfifo and symlink do.
    std::function<int()> plant;
    std::string watched;  // the FIFO that a waiting open would hold
  };
  // The last case has no FIFO that an open could wait on. The helper still needs a path to watch,
  // and what counts there is SlaveNeverOpened at the end of the loop.
  const Case cases[] = {
      {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0600); }, lock},
      {"a link to a FIFO", [&] { return ::symlink(fifo.c_str(), lock.c_str()); }, fifo},
      {"a link to a serial port", [&] { return ::symlink(port.SlavePath().c_str(), lock.c_str()); }, fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the lock's name first, of the lock file left by the save above or of what the
    // previous case planted; mkfifo and symlink both fail when the name is taken.
    std::filesystem::remove(lock);
    ASSERT_EQ(c.plant(), 0);
    const std::string before = FileBytes();
    // Starts at true so that the check passes only if the helper has set it to false.
    bool waited = true;
    const std::string read = testing::WithoutWaitingOnFifo(
        c.watched, [&] { return Reg().KeyAt(RegistryRoot::kLocalMachine, kDeviceKey).QueryText("PORT"); }, &waited);
    EXPECT_EQ(read, "COM1");
    EXPECT_FALSE(waited) << "the read opened what is at the lock's name";
    const RegistryStatus saved = testing::WithoutWaitingOnFifo(
        c.watched, [&] { return Reg().KeyAt(RegistryRoot::kLocalMachine, kDeviceKey).SetString("PORT", "COM2"); },
        &waited);
    EXPECT_EQ(saved, RegistryStatus::kFileError);
    EXPECT_FALSE(waited) << "the save opened what is at the lock's name";
    EXPECT_EQ(FileBytes(), before);
    EXPECT_TRUE(port.SlaveNeverOpened()) << "opening a port runs its driver";
  }
}

// What the file cannot hold is refused before anything is written, and a person's edits of the
// file stay: written as they are, such names and texts break their line and the lines after it.
TEST_F(RegistryTest, RefusesNamesAndTextsTheFileCannotHold) {
  // A CP932 lead byte must be followed by a trail byte (0x40 to 0x7E, 0x80 to 0xFC). The folder
  // holds the bytes 83 0A, as a library's path did at its registration.
  const std::string cut_pairs[] = {"/opt/\x83\n/Ostrel.so", "cut\x93", "\x83\t", "\x83 ", "\x83\x7F", "\x83\xFD",
                                   "\x83\"", "\x9F\x3F"};
  // Control characters end a name's line; a text that holds them is written as hex (see
  // ValuesThatCannotBeQuotedRoundTripAsTypedBinary).
  const std::string controls[] = {"a\nb", "tab\there", "del\x7F"};
  // Compared whole after each refused call, so a lost byte-order mark or a lost line by hand would
  // show as well.
  const std::string file = "\xEF\xBB\xBF" + HandEditedFile();  // with a byte-order mark
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), file));
  const RegistryKey key = Reg().KeyAt(RegistryRoot::kLocalMachine, kDeviceKey);
  // Each refusal has two halves: the status says that the name or text is invalid, and the file
  // still holds the same bytes.
  const auto refused = [&](const std::string& what, RegistryStatus status) {
    EXPECT_EQ(status, RegistryStatus::kInvalidName) << what;
    EXPECT_EQ(FileBytes(), file) << what;
  };
  for (const std::string& bad : cut_pairs) {
    SCOPED_TRACE(bad);
    refused("text", key.SetString("Port", bad));
    // The good value comes first, so a call that wrote until it met the bad one would leave "COM9"
    // behind.
    refused("text among others", key.SetValues({RegistryValue::String("Port", "COM9"), RegistryValue::String("Description", bad)}));
    // The bad text is in the second key, so the check has to cover all the keys before the first
    // one is written.
    refused("text in one of two keys",
            Reg().SetValues({{RegistryRoot::kClassesRoot, "", {RegistryValue::String("A", "1")}},
                             {RegistryRoot::kLocalMachine, kDeviceKey, {RegistryValue::String("LogSaveDir", bad)}}}));
  }
  for (const std::string& bad : {cut_pairs[0], cut_pairs[1], cut_pairs[2], controls[0], controls[1], controls[2]}) {
    SCOPED_TRACE(bad);
    refused("value name", key.SetString(bad, "x"));
    refused("value name among others", key.SetValues({RegistryValue::String("Port", "COM9"), RegistryValue::String(bad, "x")}));
    RegistryStatus status = RegistryStatus::kOk;
    // The key is new and so is its parent. A refusal that came too late could leave CLSID in the
    // file.
    EXPECT_FALSE(Reg().CreateKey(RegistryRoot::kClassesRoot, "CLSID\\" + bad, &status));
    refused("key name", status);
  }
  EXPECT_EQ(ListDirectory(dir_, "*"), std::vector<std::string>{"registry.reg"}) << "refused before the lock is taken";

  // Whole double-byte characters, a backslash or a bracket as their second byte among them, and
  // single bytes above 0x7F that begin none are written and read back.
  const std::string good = Sjis(u8"表ソ") + "\x81\x40\x83\x5D\x83\x80\x9F\xFC\xE0\x40\xFC\xFC \x80\xA0\xB1\xFD\xFF";
  // The pairs take the ends of the lead byte ranges, 81 40, 9F FC, E0 40 and FC FC, and 83 5D has
  // a closing bracket as its second byte. The name goes into a bracket line, where a search for
  // the first 5D would cut it short.
  const std::optional<RegistryKey> made = Reg().CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\" + good);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->SetValues({RegistryValue::String(good, good), RegistryValue::String("Port", good)}), RegistryStatus::kOk);
  const std::optional<RegistryKey> read = Reg().OpenKey(RegistryRoot::kLocalMachine, "SOFTWARE\\" + good);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Path(), "SOFTWARE\\" + good);
  EXPECT_EQ(read->QueryText(good), good);
  EXPECT_EQ(read->QueryText("port"), good);
  EXPECT_TRUE(FileBytes().starts_with(file)) << "every line kept; the new key, sorting last, goes at the end";
}

// Should a name that the file cannot hold ever get past that check, the save's read-back stops
// it: the save fails and the file stays as it was, rather than being written afresh without the
// lines a person wrote.
TEST_F(RegistryTest, ASaveWhoseTextWouldNotReadBackFailsAndLeavesTheFile) {
  const std::string file = "\xEF\xBB\xBF" + HandEditedFile();
  ASSERT_TRUE(ReplaceFileAtomically(FilePath(), file));
  for (const std::string& name : {std::string("/opt/\x83\n/Ostrel.so"), std::string("a\nb"), std::string("cut\x93")}) {
    SCOPED_TRACE(name);
    // Goes round the check of names, which would otherwise answer kInvalidName before any text is
    // made. The status is kFileError here because the save itself gives up.
    EXPECT_EQ(registry_internal::SetValuesUnchecked(
                  Reg(), {{RegistryRoot::kLocalMachine, kDeviceKey, {RegistryValue::String(name, "x")}}}),
              RegistryStatus::kFileError);
    EXPECT_EQ(FileBytes(), file);
  }
  // Unlike a name refused up front, this failure comes after the lock was taken, so the lock file
  // is there. No temporary copy is left beside it.
  EXPECT_EQ(ListDirectory(dir_, "*"), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// Each writer sets its own values of one key, from its own Registry object.
void WriteValues(const std::string& file, const std::string& prefix, int count) {
  // Only opens the key, so it must exist before a writer starts. In a thread, a failed ASSERT ends
  // this writer alone, and the missing values then show in ExpectAllValues.
  const std::optional<RegistryKey> key = Registry(file).OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
  ASSERT_TRUE(key);
  // Each value is a save of its own, with its own read and replacement of the whole file. That
  // gives writers many chances to overwrite each other if the lock does not hold.
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(key->SetString(prefix + std::to_string(i), std::to_string(i)), RegistryStatus::kOk);
  }
}

void ExpectAllValues(const RegistryKey& key, const std::vector<std::string>& prefixes, int count) {
  std::vector<RegistryValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegistryStatus::kOk);
  // The total rules out extra values, and the loop below rules out missing or mixed-up ones. The
  // key must therefore hold nothing but what the writers set.
  EXPECT_EQ(values.size(), prefixes.size() * count);
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < count; ++i) EXPECT_EQ(key.QueryText(prefix + std::to_string(i)), std::to_string(i));
  }
}

TEST_F(RegistryTest, ConcurrentWritersInThreadsLoseNothing) {
  const RegistryKey key = Device();
  const std::vector<std::string> prefixes = {"BaudRate", "PORT", "LogSaveDir", "WriteLog"};
  std::vector<std::thread> threads;
  // std::thread copies its arguments, so the temporary path and the loop's prefix need not outlive
  // this line. Four writers with 25 values each make 100.
  for (const std::string& prefix : prefixes) threads.emplace_back(WriteValues, FilePath(), prefix, 25);
  for (std::thread& t : threads) t.join();
  ExpectAllValues(key, prefixes, 25);
  EXPECT_EQ(ListDirectory(dir_, "*"), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}))
      << "no temporary file is left behind";
}

// Does with two processes what the test above does with threads: a lock that worked only inside
// one process would pass there and fail here.
TEST_F(RegistryTest, ConcurrentWriterInAnotherProcessLosesNothing) {
  const RegistryKey key = Device();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child reports through its exit status, since GoogleTest in the parent cannot see failures
  // recorded in the child. It leaves by _exit, so it does not run the rest of the tests or the
  // TearDown that would delete the directory under the parent.
  if (child == 0) {
    const std::optional<RegistryKey> own =
        Registry(FilePath()).OpenKey(RegistryRoot::kLocalMachine, kDeviceKey);
    bool ok = own.has_value();
    for (int i = 0; ok && i < 40; ++i)
      ok = own->SetString("Child" + std::to_string(i), std::to_string(i)) == RegistryStatus::kOk;
    ::_exit(ok ? 0 : 1);
  }
  // The parent writes while the child is still at it. A failed ASSERT inside returns only from
  // WriteValues, so waitpid below is still reached.
  WriteValues(FilePath(), "Parent", 40);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  // 40 values from each side make 80. One fewer means that a save was built on a reading made
  // before the other side's save.
  ExpectAllValues(key, {"Child", "Parent"}, 40);
}

// A registry file that several accounts share, reached from each account's folder through a
// symbolic link or a chain of them: a save writes the shared file, with its lock and its new
// copy beside it, and every link stays a link to where it led.
TEST_F(RegistryTest, ASaveThroughLinksWritesTheSharedFileAndKeepsTheLinks) {
  namespace fs = std::filesystem;
  const std::string shared = dir_ + "/shared/registry.reg";
  for (const char* folder : {"/shared", "/pos/.config", "/tech"}) ASSERT_TRUE(MakeDirectories(dir_ + folder));
  ASSERT_TRUE(ReplaceFileAtomically(shared, HandEditedFile()));
  // Set by hand because the umask decides the mode of a new file. A save writes a new copy, and
  // that copy has to take over the mode, or the other accounts of the group could no longer write
  // it.
  fs::permissions(shared, fs::perms(0664));
  struct Link {
    std::string at;
    std::string to;
  };
  // The last link needs three steps: chain.reg to the registry.reg beside it, from there to the
  // one in pos/.config, and from there by ../../shared to the file. A relative target counts from
  // the folder of the link that holds it.
  const Link links[] = {
      {dir_ + "/pos/.config/registry.reg", "../../shared/registry.reg"},  // from its own folder, not the working one
      {dir_ + "/tech/registry.reg", dir_ + "/pos/.config/registry.reg"},  // to the link above
      {dir_ + "/tech/chain.reg", "registry.reg"},                         // to the one beside it
  };
  for (const Link& link : links) fs::create_symlink(link.to, link.at);
  uint32_t baud = 1200;
  for (const Link& link : links) {
    SCOPED_TRACE(link.at);
    // Gives 2400, 4800 and 9600, a different number each round, so a link that still led to an
    // older copy would read the wrong one.
    baud *= 2;
    ASSERT_EQ(Registry(link.at).KeyAt(RegistryRoot::kLocalMachine, kDeviceKey).SetDword("BaudRate", baud), RegistryStatus::kOk);
    // Expected from the original text in each round, since each save replaces the same line. 2400
    // is written as dword:00000960, and the line keeps its spelling "Baudrate".
    EXPECT_EQ(ReadWholeFile(shared),
              Edited(HandEditedFile(), {{"\"Baudrate\"=\"9600\"\r\n", Format("\"Baudrate\"=dword:%08x\r\n", baud)}}));
    EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0664));
    // After a save through one link, all of them must still be links with their old targets and
    // must read the new number.
    for (const Link& each : links) {
      EXPECT_TRUE(fs::is_symlink(each.at) && fs::read_symlink(each.at) == each.to) << each.at;
      uint32_t read = 0;
      EXPECT_EQ(Registry(each.at).KeyAt(RegistryRoot::kLocalMachine, kDeviceKey).QueryDword("baudrate", &read), RegistryStatus::kOk);
      EXPECT_EQ(read, baud) << each.at;
    }
  }
  // Only the folder of the real file holds a lock. Locks beside the links would be different
  // files, and writers coming by different ways would not wait for each other.
  EXPECT_EQ(ListDirectory(dir_ + "/shared", "*"), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  EXPECT_EQ(ListDirectory(dir_ + "/pos/.config", "*"), std::vector<std::string>{"registry.reg"});
  EXPECT_EQ(ListDirectory(dir_ + "/tech", "*"), (std::vector<std::string>{"chain.reg", "registry.reg"}));

  // A writer through a link and one at the file itself wait for each other on the one lock.
  std::thread through_link(WriteValues, links[2].at, "Link", 20);
  WriteValues(shared, "File", 20);
  // Both writers must be done before the values are read below.
  through_link.join();
  const RegistryKey key = Registry(shared).KeyAt(RegistryRoot::kLocalMachine, kDeviceKey);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(key.QueryText("Link" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(key.QueryText("File" + std::to_string(i)), std::to_string(i));
  }
}

// A link to no file: a save that may make the file makes it where the link leads, when that
// folder exists; when the folder is gone (a share that is not there) it fails and makes nothing,
// as it does for links that go round in a loop. A read sees no file, or fails on the loop.
TEST_F(RegistryTest, ALinkToNoFileGetsItsTargetMadeOnlyInAFolderThatExists) {
  namespace fs = std::filesystem;
  // Only shared/ exists. The folder mnt/share of the second case is not made, so that link leads
  // to a missing folder.
  ASSERT_TRUE(MakeDirectories(dir_ + "/shared"));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name → target, the first one used
    RegistryStatus create;
    RegistryStatus open;
    std::vector<std::string> made;  // the files that the save leaves in shared/
  };
  // Reading tells the first two cases from the others: a link whose target is missing counts as no
  // file, so the key is not found, while a loop cannot be followed at all and is a file error.
  const Case cases[] = {
      {"a target in a folder that exists", {{"pos.reg", "shared/registry.reg"}}, RegistryStatus::kOk,
       RegistryStatus::kKeyNotFound, {"registry.reg", "registry.reg.lock"}},
      {"a target in a folder that is gone", {{"pos.reg", dir_ + "/mnt/share/registry.reg"}}, RegistryStatus::kFileError,
       RegistryStatus::kKeyNotFound, {}},
      {"a loop", {{"pos.reg", "tech.reg"}, {"tech.reg", "pos.reg"}}, RegistryStatus::kFileError, RegistryStatus::kFileError, {}},
      {"a link to itself", {{"pos.reg", "pos.reg"}}, RegistryStatus::kFileError, RegistryStatus::kFileError, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, dir_ + "/" + name);
    const Registry registry(dir_ + "/" + c.links[0].first);
    RegistryStatus status = RegistryStatus::kOk;
    // Reads before it saves, and the link must not have led to a file yet. After the save, the
    // same open finds the key only where the target could be made.
    EXPECT_FALSE(registry.OpenKey(RegistryRoot::kLocalMachine, kDeviceKey, &status));
    EXPECT_EQ(status, c.open);
    // status still holds the failure of the read above, so the next check also shows that a
    // successful CreateKey writes kOk.
    EXPECT_EQ(registry.CreateKey(RegistryRoot::kLocalMachine, kDeviceKey, &status).has_value(), c.create == RegistryStatus::kOk);
    EXPECT_EQ(status, c.create);
    EXPECT_EQ(registry.OpenKey(RegistryRoot::kLocalMachine, kDeviceKey).has_value(), c.create == RegistryStatus::kOk);
    for (const auto& [name, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ + "/" + name)) << name;
      // Removes the link and not its target; the files the save made in shared/ are removed at the
      // end, so that the next case starts from an empty folder.
      fs::remove(dir_ + "/" + name);
    }
    EXPECT_EQ(ListDirectory(dir_ + "/shared", "*"), c.made);
    EXPECT_EQ(ListDirectory(dir_, "*"), std::vector<std::string>{"shared"}) << "no folder made, no lock beside a link";
    for (const std::string& file : c.made) fs::remove(dir_ + "/shared/" + file);
  }
}

// Sets an environment variable for a scope, or unsets it when given nullptr, and puts the former
// state back at the end. The environment belongs to the whole process, so use it only while no
// other thread reads it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copies the old value, since the pointer from getenv may no longer hold after setenv or
    // unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was not set before is unset again and not left as an empty string, which
  // programs may treat differently.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// The checks go from strongest to weakest: the registry's own variable, then XDG_CONFIG_HOME, then
// HOME.
TEST_F(RegistryTest, DefaultFileFollowsTheEnvironment) {
  {
    const ScopedEnv file(kRegistryFileVariable, FilePath().c_str());
    EXPECT_EQ(DefaultRegistryPath(), FilePath());
    ASSERT_TRUE(
        Registry::Default().CreateKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    EXPECT_TRUE(Reg().OpenKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  }
  // Stays in force to the end of the test, because the variable, if set where the tests run, would
  // win over the folders tried below.
  const ScopedEnv no_file(kRegistryFileVariable, nullptr);
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(DefaultRegistryPath(), "/cfg/ostrel/registry.reg");
  }
  // A relative XDG_CONFIG_HOME is passed over, as the XDG specification asks, and the path falls
  // back to .config under HOME.
  const ScopedEnv relative_config("XDG_CONFIG_HOME", "relative");
  const ScopedEnv home("HOME", "/home/pos");
  EXPECT_EQ(DefaultRegistryPath(), "/home/pos/.config/ostrel/registry.reg");
}

// The key maps the other way round from the lookup: the value's name is the device path and its
// text is the port name, so a lookup goes by the data and returns the name.
TEST_F(RegistryTest, SerialCommMapsPortNamesToDevicePaths) {
  EXPECT_EQ(LookupSerialCommDevice(Reg(), "COM3"), "") << "no key, no file";
  const std::optional<RegistryKey> key =
      Reg().CreateKey(RegistryRoot::kLocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
  ASSERT_TRUE(key);
  // The last two are entries that must not give a device: the default value has no name to return,
  // and the dword is not text.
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
  // The form without a Registry goes to the default file, so the variable has to point there
  // first.
  const ScopedEnv file(kRegistryFileVariable, FilePath().c_str());
  EXPECT_EQ(LookupSerialCommDevice("COM4"), "/dev/ttyACM0");
}

}  // namespace
}  // namespace platform
