/*
 * Checks the COM layer from its value types up to a server library loaded through the registry.
 * The GUID, BSTR and Variant tests need no server; the rest go through a fixture that first points
 * the registry at a temporary file and then registers the server library in it. Objects are
 * created by ProgID and called by method name, and Sink is the caller's own object that the server
 * calls back. At the end of a fixture test the library must be unloadable, so a reference, lock or
 * object left behind fails that test.
 */
#include "platform/com/com.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/tests/test_server.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace platform {
namespace {

using com_test::kTestClsid;
using com_test::kTestIid;
using com_test::kTestProgId;

const char* const kServerPath = COM_TEST_SERVER_PATH;

// Takes unsigned values so that bytes above 0x7F can be listed: 0x93 in a list of signed char
// would be a narrowing error.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A u8 literal has type char8_t in C++20 and does not convert to const char*; reading its bytes as
// char is allowed. The text ends at the first NUL.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Release returns the count left after the extra reference is taken back, which is the count
// before the call: 2 goes to 3 and 2 is returned. The caller must hold a reference of its own, or
// this Release would be the last one.
uint32_t RefCountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// The caller's own dispatch object, called back by the server.
class Sink final : public DispatchObject<Sink> {
 public:
  // What one callback received, copied at the time of the call, because OnEvent then overwrites
  // both by-reference arguments.
  struct Call {
    int32_t number;
    int32_t data;
    std::string text;
    std::thread::id thread;
  };

  static const DispatchTable<Sink>& DispatchMap() {
    static const auto table = DispatchTable<Sink>().Method("OnEvent", &Sink::OnEvent);
    return table;
  }

  // `data` is the storage the invoking side passed, so the increment is visible there at once.
  // `text` points into the parameter holder: the new text reaches the other side's BSTR only after
  // the method has returned, and only because it differs from the old one.
  void OnEvent(int32_t number, int32_t* data, std::string* text) {
    calls.push_back({number, *data, *text, std::this_thread::get_id()});
    *data += 1;
    *text = Sjis(u8"受信済み");
  }

  std::vector<Call> calls;
};

// A temporary registry file of the test's own, named by OSTREL_REGISTRY.
class TempRegistry {
 public:
  // mkdtemp writes the final name over the X's, so the pattern must be a writable array. The
  // registry file itself is not created here, only its directory.
  TempRegistry() {
    char pattern[] = "/tmp/com_test.XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/registry.reg";
    // The environment belongs to the whole process, so code called from the loaded server library
    // sees the same registry file as the test.
    setenv(kRegistryFileVariable, path_.c_str(), 1);
  }
  // Removes the whole directory, including the library copies and blocking files that tests put
  // into it.
  ~TempRegistry() {
    unsetenv(kRegistryFileVariable);
    std::filesystem::remove_all(dir_);
  }
  const std::string& Dir() const { return dir_; }
  const std::string& Path() const { return path_; }

  // The empty value name stands for the key's default value. An absent key reads as "<missing>",
  // so a test can assert that a key is gone.
  std::string DefaultValue(const std::string& key) const {
    const auto k = Registry(path_).OpenKey(RegistryRoot::kClassesRoot, key);
    return k ? k->QueryText("") : "<missing>";
  }
  // Writes past the registration code, so tests can set up entries it would refuse or would not
  // produce. It returns void because ASSERT_* needs that; a failure leaves this helper, but the
  // calling test goes on.
  void SetDefaultValue(const std::string& key, const std::string& text) const {
    const auto k = Registry(path_).CreateKey(RegistryRoot::kClassesRoot, key);
    ASSERT_TRUE(k);
    ASSERT_EQ(k->SetString("", text), RegistryStatus::kOk);
  }

 private:
  std::string dir_;
  std::string path_;
};

// ---------------------------------------------------------------------------------------------

TEST(ComGuidTest, ParsesAndFormatsTheBracedForm) {
  // The static_asserts below prove that the literal is parsed at compile time. The input mixes
  // letter cases on purpose, while ToString gives upper case. The fourth group, 9C02, fills
  // data4[0] and data4[1]; the last group fills the other six bytes.
  constexpr Guid g = GuidLiteral("{3b9f4c21-7A6D-4E58-9C02-1D7E5A8B6F40}");
  static_assert(g.data1 == 0x3B9F4C21 && g.data2 == 0x7A6D && g.data3 == 0x4E58);
  static_assert(g.data4[0] == 0x9C && g.data4[1] == 0x02 && g.data4[7] == 0x40);
  EXPECT_EQ(g.ToString(), "{3B9F4C21-7A6D-4E58-9C02-1D7E5A8B6F40}");
  EXPECT_EQ(Guid::Parse(g.ToString()), g);
  EXPECT_EQ(IDispatch::kIid.ToString(), "{00020400-0000-0000-C000-000000000046}");

  // Each entry breaks one rule: empty text, no braces, one digit too few, one too many, a wrong
  // separator, a dash one place late (the total length stays right), a digit that is not
  // hexadecimal, and a wrong closing bracket.
  const char* const bad[] = {
      "",
      "3B9F4C21-7A6D-4E58-9C02-1D7E5A8B6F40",
      "{3B9F4C21-7A6D-4E58-9C02-1D7E5A8B6F4}",
      "{3B9F4C21-7A6D-4E58-9C02-1D7E5A8B6F400}",
      "{3B9F4C21+7A6D-4E58-9C02-1D7E5A8B6F40}",
      "{3B9F4C21-7A6D-4E58-9C021-D7E5A8B6F40}",
      "{3B9F4C2G-7A6D-4E58-9C02-1D7E5A8B6F40}",
      "{3B9F4C21-7A6D-4E58-9C02-1D7E5A8B6F40]",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Guid::Parse(text));
  }
}

TEST(ComBstrTest, LengthPrefixedUtf16ConvertedFromAndToCp932) {
  // Three two-byte characters, one ASCII letter and one single-byte half-width katakana: 8 bytes
  // of CP932 that become 5 UTF-16 units.
  const std::string cp932 = Bytes({0x93, 0xAE, 0x8D, 0xEC, 0x8C, 0x6E, 'A', 0xB6});  // 動作系Aｶ
  Bstr text = Bstr::FromCp932(cp932);
  ASSERT_NE(text.Get(), nullptr);
  EXPECT_EQ(text.View(), u"動作系Aｶ");
  EXPECT_EQ(text.Length(), 5u);
  uint32_t byte_count = 0;
  // The four bytes before the text hold its size in bytes, not in units and without the
  // terminator: 5 units * 2 = 10. The terminator still follows, at index 5.
  std::memcpy(&byte_count, reinterpret_cast<const char*>(text.Get()) - 4, 4);
  EXPECT_EQ(byte_count, 10u);
  EXPECT_EQ(text.Get()[5], u'\0');
  EXPECT_EQ(text.ToCp932(), cp932);

  Bstr empty(u"");
  EXPECT_NE(empty.Get(), nullptr) << "an empty text is a BSTR of its own, not null";
  EXPECT_EQ(BstrLength(nullptr), 0u);
  EXPECT_EQ(BstrToCp932(nullptr), "");
  FreeBstr(nullptr);

  Bstr copy = text;
  EXPECT_NE(copy.Get(), text.Get());
  EXPECT_EQ(copy.View(), text.View());
  // The length is given explicitly because a view made from the bare pointer would end at the NUL,
  // after one unit.
  Bstr embedded(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(embedded.Length(), 3u) << "the length comes from the prefix, not from a NUL";
  *text.Out() = AllocBstr(u"new");
  EXPECT_EQ(text.View(), u"new");
}

TEST(ComVariantTest, ValuesAreOwnedAndCopiedDeepReferencesAreShared) {
  Variant text = Variant::Text("abc");
  Variant text_copy = text;
  // Different pointers mean that each variant owns its own BSTR, so clearing the source below
  // cannot take the text from the copy.
  EXPECT_NE(text_copy.BstrValue(), text.BstrValue());
  text.Clear();
  EXPECT_TRUE(text.IsEmpty());
  std::string read;
  ASSERT_TRUE(text_copy.ToCp932(&read));
  EXPECT_EQ(read, "abc");

  // Adopt takes over the reference that a new object starts with instead of adding one, so the
  // count here is 1.
  ComPtr<Sink> sink = ComPtr<Sink>::Adopt(new Sink);
  {
    Variant object = Variant::Dispatch(sink.Get());
    Variant copy = object;
    // One reference each for `sink`, `object` and `copy`.
    EXPECT_EQ(RefCountOf(sink.Get()), 3u);
    Variant moved = std::move(copy);
    EXPECT_TRUE(copy.IsEmpty());
    // A move hands the reference over, so the count stays at 3; the assignment below then releases
    // it and leaves 2.
    EXPECT_EQ(RefCountOf(sink.Get()), 3u);
    moved = Variant::Long(5);
    EXPECT_EQ(RefCountOf(sink.Get()), 2u);
  }
  EXPECT_EQ(RefCountOf(sink.Get()), 1u);

  int32_t number = 7;
  Variant ref = Variant::LongRef(&number);
  Variant ref_copy = ref;
  // A by-reference variant holds only the address, so a copy points at the same variable, which
  // must outlive both.
  EXPECT_EQ(ref_copy.LongTarget(), &number);
  int32_t value = 0;
  EXPECT_TRUE(ref.ToLong(&value));
  EXPECT_EQ(value, 7);
  bool flag = false;
  // The readers accept a value or a reference of their own kind and convert nothing: a long is
  // neither a BOOL nor a text.
  EXPECT_FALSE(ref.ToBool(&flag));
  EXPECT_FALSE(Variant::Long(1).ToCp932(&read));
  EXPECT_EQ(Variant::Bool(true).BstrTarget(), nullptr);

  VariantBool vb = kVariantFalse;
  EXPECT_TRUE(Variant::BoolRef(&vb).ToBool(&flag));
  EXPECT_FALSE(flag);
  VariantBool odd_true = 1;
  EXPECT_TRUE(Variant::BoolRef(&odd_true).ToBool(&flag));
  EXPECT_TRUE(flag) << "any non-zero BOOL reads as true";
}

// ---------------------------------------------------------------------------------------------
// Through the test server, loaded by ProgID like any other.

class ComServerTest : public ::testing::Test {
 protected:
  // `registry_` is a member and thus already set up, so the registration lands in the temporary
  // file. Every test has a fresh file and must register again; if that fails, the test body is not
  // run.
  void SetUp() override { ASSERT_EQ(RegisterServerLibrary(kServerPath), S_OK); }
  // Runs after the locals of the test body are destroyed, so their ComPtrs no longer count, and
  // before `registry_` goes away.
  void TearDown() override {
    FreeUnusedLibraries();
    EXPECT_EQ(LoadedServerLibraryCount(), 0u) << "an object of the server was not released";
  }

  // A failed creation is reported but still returns, with a null pointer, so callers assert on the
  // result before they use it.
  ComPtr<IDispatch> Create() {
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObjectByProgId(kTestProgId, &object), S_OK);
    return object;
  }

  TempRegistry registry_;
};

TEST_F(ComServerTest, RegistrationWritesTheProgIdAndClassKeys) {
  const std::string clsid_key = "CLSID\\" + kTestClsid.ToString();
  EXPECT_EQ(registry_.DefaultValue(std::string(kTestProgId) + "\\CLSID"),
            "{6A1F3E52-0C4B-4D8E-9A71-2B5C8D3E4F60}");
  // The stored path is the resolved one, whatever form the build gave kServerPath, hence the
  // canonical path here. It is converted because the registry file holds CP932.
  EXPECT_EQ(registry_.DefaultValue(clsid_key + "\\InprocServer32"),
            Utf8ToCp932(std::filesystem::canonical(kServerPath).string()));
  EXPECT_EQ(registry_.DefaultValue(clsid_key + "\\ProgID"), kTestProgId);
  Guid clsid;
  EXPECT_EQ(ClsidFromProgId("ostrel.comtest", &clsid), S_OK) << "keys ignore letter case";
  EXPECT_EQ(clsid, kTestClsid);

  EXPECT_EQ(UnregisterServerLibrary(kServerPath), S_OK);
  EXPECT_EQ(registry_.DefaultValue(clsid_key + "\\InprocServer32"), "<missing>");
  EXPECT_EQ(registry_.DefaultValue(std::string(kTestProgId) + "\\CLSID"), "<missing>");
  ComPtr<IDispatch> object;
  // With the ProgID key gone, the lookup already fails at the first step, before any class or
  // library is looked for.
  EXPECT_EQ(CreateObjectByProgId(kTestProgId, &object), CO_E_CLASSSTRING);
  EXPECT_EQ(UnregisterServerLibrary(kServerPath), S_OK) << "nothing left to remove is no failure";
}

TEST_F(ComServerTest, UnregisteringLeavesAProgIdThatNamesAnotherClass) {
  // The ProgID now belongs to another class, as if a second server had taken it over after this
  // one registered. Unregistering may remove it only while it still names the server's own CLSID.
  registry_.SetDefaultValue(std::string(kTestProgId) + "\\CLSID",
                            "{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(UnregisterServerLibrary(kServerPath), S_OK);
  EXPECT_EQ(registry_.DefaultValue(std::string(kTestProgId) + "\\CLSID"),
            "{00000000-1111-2222-3333-444444444444}");
}

TEST_F(ComServerTest, ARegistryThatCannotBeWrittenFailsTheRegistration) {
  // A regular file in the place of a directory blocks the path for every user, root included,
  // which permission bits would not do.
  const std::string blocker = registry_.Dir() + "/not-a-directory";
  std::ofstream(blocker) << "a file where the registry's directory would be";
  setenv(kRegistryFileVariable, (blocker + "/registry.reg").c_str(), 1);
  EXPECT_EQ(RegisterServerLibrary(kServerPath), SELFREG_E_CLASS);
  ComPtr<IDispatch> object;
  // The unusable file also hides what SetUp registered, so creation fails just as it does for an
  // unknown ProgID.
  EXPECT_EQ(CreateObjectByProgId(kTestProgId, &object), CO_E_CLASSSTRING);
}

// A library path or ProgID that the registry file cannot hold fails the registration before any
// key is made: the file keeps every byte, hand-written lines included, and no empty class keys
// are left behind. The path is stored as CP932, so one that CP932 cannot hold exactly is
// refused too: stored some other way, it would load another file or none.
TEST_F(ComServerTest, ARegistrationTheFileCannotHoldLeavesTheFileAsItWas) {
  {
    // Appends to what SetUp's registration wrote. The stream is a temporary and closes at the end
    // of the statement, so the line is in the file before `before` is read.
    std::ofstream(registry_.Path(), std::ios::app) << "; written by hand\n";
  }
  const auto bytes = [&] {
    std::ifstream file(registry_.Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  const std::string before = bytes();
  const Guid other = *Guid::Parse("{00000000-1111-2222-3333-444444444444}");
  // A lone 0x83 is not valid UTF-8, so the first two paths are no text at all. In the ProgID,
  // which is CP932, 0x83 is a lead byte without its second byte. The é of the fourth path has no
  // CP932 code.
  const struct {
    const char* prog_id;
    std::string path;
  } cases[] = {
      {"Ostrel.Other", "/opt/\x83\n/Ostrel.so"},
      {"Ostrel.Other", "/opt/ostrel/lib/Ostrel.so\x83"},
      {"Ostrel.Other\x83", "/opt/ostrel/lib/Ostrel.so"},
      {"Ostrel.Other", Utf8(u8"/opt/Café/Ostrel.so")},
      {"Ostrel.Other", Utf8(u8"/opt/¥/Ostrel.so")},  // would read back as a backslash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.prog_id);
    EXPECT_EQ(RegisterServer({other, c.prog_id, c.path}), SELFREG_E_CLASS);
    // Compared after each case, so that a write is blamed on the case that made it.
    EXPECT_EQ(bytes(), before);
  }
}

// Earlier releases stored the path's UTF-8 bytes as they were, which the file took where they
// also read as CP932 ("ログ" does). Such a registration still loads.
TEST_F(ComServerTest, ARegistrationHoldingThePathsUtf8BytesStillLoads) {
  const std::filesystem::path folder = std::filesystem::path(registry_.Dir()) / u8"ログ";
  std::filesystem::create_directories(folder);
  const std::string copy = (folder / "server.so").string();
  // A copy at another path lets the dlopen check below tell it apart from the library that SetUp
  // registered.
  std::filesystem::copy_file(kServerPath, copy);
  // Makes sure that the raw bytes really are ambiguous. "ログ" is E3 83 AD E3 82 B0 in UTF-8, which
  // CP932 reads as E383, AD, E382, B0: four valid but different characters.
  ASSERT_NE(FileSystemName(copy), copy) << "the bytes read as other CP932 text";
  registry_.SetDefaultValue("CLSID\\" + kTestClsid.ToString() + "\\InprocServer32", copy);
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so this tests for the copy
  // without loading it. The handle adds a reference, which must be given back or the copy would
  // stay loaded.
  void* loaded = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr) << "the object comes from the copy";
  if (loaded != nullptr) dlclose(loaded);
}

TEST_F(ComServerTest, CreationFailsWithTheCauseOfEachBrokenRegistration) {
  // The library that holds dladdr is a real, loadable one that lacks the server exports.
  const std::string other_library = ModulePathOf(reinterpret_cast<const void*>(&::dladdr));
  ASSERT_FALSE(other_library.empty());
  struct Case {
    const char* name;
    std::string clsid_text;
    const char* library;  // null: no InprocServer32 key
    HRESULT want;
  };
  // Each row gets one step further than the row before: parsing the CLSID text, finding the
  // library path, opening the library, finding its exports, asking it for the class. The CLSIDs
  // differ so that no row finds a library key written by another.
  const Case cases[] = {
      {"CLSID text that is no GUID", "3B9F4C21", kServerPath, CO_E_CLASSSTRING},
      {"class without a library", "{11111111-0000-0000-0000-000000000001}", nullptr,
       REGDB_E_CLASSNOTREG},
      {"library that does not exist", "{11111111-0000-0000-0000-000000000002}",
       "/nonexistent/libnothing.so", CO_E_DLLNOTFOUND},
      {"library without the exports", "{11111111-0000-0000-0000-000000000003}",
       other_library.c_str(), CO_E_ERRORINDLL},
      {"class the library does not make", "{11111111-0000-0000-0000-000000000004}", kServerPath,
       CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry_.SetDefaultValue("Broken.Thing\\CLSID", c.clsid_text);
    if (c.library != nullptr) {
      registry_.SetDefaultValue("CLSID\\" + c.clsid_text + "\\InprocServer32",
                                Utf8ToCp932(c.library));
    }
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObjectByProgId("Broken.Thing", &object), c.want);
    EXPECT_FALSE(object);
  }
  // A ProgID is one key below the root, never a path into other keys.
  registry_.SetDefaultValue("Outer\\Inner\\CLSID", kTestClsid.ToString());
  // The key Outer\Inner\CLSID exists and names a working class, so simply joining the ProgID into
  // a key path would succeed. The error shows that a backslash in a ProgID is refused.
  for (const char* prog_id : {"No.Such.Thing", "", "Outer\\Inner"}) {
    SCOPED_TRACE(prog_id);
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObjectByProgId(prog_id, &object), CO_E_CLASSSTRING);
  }
}

TEST_F(ComServerTest, TheObjectAnswersItsInterfacesOnly) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  for (const Guid& iid : {IUnknown::kIid, IDispatch::kIid, kTestIid}) {
    SCOPED_TRACE(iid.ToString());
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(iid, &out), S_OK);
    // The three interfaces share one pointer, and each successful query adds a reference that the
    // next line gives back. The final count of 1 depends on that.
    EXPECT_EQ(out, static_cast<void*>(object.Get()));
    static_cast<IUnknown*>(out)->Release();
  }
  // Starts non-null to show that a refused query stores null instead of leaving the caller's
  // pointer alone.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IClassFactory::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RefCountOf(object.Get()), 1u);
}

TEST_F(ComServerTest, NamesAreLookedUpWithoutRegardToCase) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  DispId first = kDispIdUnknown;
  ASSERT_EQ(GetDispatchId(object.Get(), "Add", &first), S_OK);
  EXPECT_EQ(first, 1) << "ids follow the order of binding";
  for (const char* spelling : {"add", "ADD", "aDd"}) {
    SCOPED_TRACE(spelling);
    DispId id = kDispIdUnknown;
    EXPECT_EQ(GetDispatchId(object.Get(), spelling, &id), S_OK);
    EXPECT_EQ(id, first);
  }
  for (const char* unknown : {"Ad", "Addd", "", "Add ", Sjis(u8"追加").c_str()}) {
    SCOPED_TRACE(unknown);
    // Starts at a value that is no answer, so the check below proves that a failed lookup writes
    // kDispIdUnknown.
    DispId id = 99;
    EXPECT_EQ(GetDispatchId(object.Get(), unknown, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, kDispIdUnknown);
  }
  // Names after the first would be parameter names, which the table does not know. The call
  // therefore reports an unknown name although the method's id is filled in.
  const char16_t* with_parameter_name[] = {u"Add", u"a"};
  DispId ids[2] = {0, 0};
  EXPECT_EQ(object->GetIDsOfNames(with_parameter_name, 2, kLocaleSystemDefault, ids),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], first);
  EXPECT_EQ(ids[1], kDispIdUnknown);
}

TEST_F(ComServerTest, ValueParametersAndResultsOfEachKind) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  Variant result;
  // The smallest sum that fits: -2147483647 + -1 is INT32_MIN, without overflow. Arguments are
  // given in declaration order, so args[0] is the first parameter.
  Variant add[] = {Variant::Long(-2147483647), Variant::Long(-1)};
  ASSERT_EQ(InvokeByName(object.Get(), "Add", add, &result), S_OK);
  ASSERT_EQ(result.Type(), kVtI4);
  int32_t sum = 0;
  ASSERT_TRUE(result.ToLong(&sum));
  EXPECT_EQ(sum, INT32_MIN);

  Variant negate[] = {Variant::Bool(false)};
  ASSERT_EQ(InvokeByName(object.Get(), "Negate", negate, &result), S_OK);
  ASSERT_EQ(result.Type(), kVtBool);
  bool negated = false;
  ASSERT_TRUE(result.ToBool(&negated));
  EXPECT_TRUE(negated);

  int32_t by_ref = 40;
  Variant add_by_ref[] = {Variant::LongRef(&by_ref), Variant::Long(2)};
  ASSERT_EQ(InvokeByName(object.Get(), "Add", add_by_ref, &result), S_OK);
  ASSERT_TRUE(result.ToLong(&sum));
  EXPECT_EQ(sum, 42) << "a by-reference long is taken for a long";

  Variant none[] = {Variant::Long(1), Variant::Long(2)};
  EXPECT_EQ(InvokeByName(object.Get(), "Add", none), S_OK) << "the result may be dropped";
  Variant was_full = Variant::Text("old");
  EXPECT_EQ(InvokeByName(object.Get(), "Drop", {}, &was_full), S_OK);
  EXPECT_TRUE(was_full.IsEmpty()) << "a method without result leaves an empty result";
}

TEST_F(ComServerTest, JapaneseTextSurvivesTheWayThereAndBack) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  // Mixes two-byte kanji, half-width katakana, ASCII, and ① and 髙, which CP932 has but plain
  // Shift_JIS lacks. A conversion with the wrong table would lose the last two.
  const std::u16string text = u"動作系ｶﾀ①髙 OK";
  Variant result;
  Variant echo[] = {Variant::String(text)};
  ASSERT_EQ(InvokeByName(object.Get(), "Echo", echo, &result), S_OK);
  ASSERT_EQ(result.Type(), kVtBstr);
  EXPECT_EQ(BstrView(result.BstrValue()), text);

  Variant hex[] = {Variant::Text(Sjis(u8"動作系ｶﾀ①髙"))};
  ASSERT_EQ(InvokeByName(object.Get(), "Cp932Hex", hex, &result), S_OK);
  std::string bytes;
  ASSERT_TRUE(result.ToCp932(&bytes));
  // By character: 93AE, 8DEC, 8C6E, B6, C0, 8740, FBFC. The two half-width katakana take one byte
  // each.
  EXPECT_EQ(bytes, "93AE8DEC8C6EB6C08740FBFC") << "the server sees CP932 bytes";
}

// The method that throws is the one row that does reach its method; it is here because the result
// and `arg_error` must stay untouched in that case too.
TEST_F(ComServerTest, WrongCallsFailWithoutCallingTheMethod) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  int32_t number = 3;
  BSTR slot = nullptr;
  struct Case {
    const char* name;
    const char* method;
    std::vector<Variant> args;
    uint16_t flags;
    HRESULT want;
    uint32_t want_arg_error;
  };
  // No argument index in these cases is 77, so finding it afterwards shows that `arg_error` was
  // not written. Only a type mismatch names an argument.
  const uint32_t kNoArg = 77;
  std::vector<Case> cases;
  cases.push_back(
      {"too few", "Add", {Variant::Long(1)}, kDispatchMethod, DISP_E_BADPARAMCOUNT, kNoArg});
  cases.push_back({"too many",
                   "Add",
                   {Variant::Long(1), Variant::Long(2), Variant::Long(3)},
                   kDispatchMethod,
                   DISP_E_BADPARAMCOUNT,
                   kNoArg});
  cases.push_back({"text for a long",
                   "Add",
                   {Variant::Long(1), Variant::Text("2")},
                   kDispatchMethod,
                   DISP_E_TYPEMISMATCH,
                   1});
  cases.push_back({"BOOL for a long",
                   "Add",
                   {Variant::Bool(true), Variant::Long(2)},
                   kDispatchMethod,
                   DISP_E_TYPEMISMATCH,
                   0});
  cases.push_back({"value for a reference",
                   "Double",
                   {Variant::Long(1)},
                   kDispatchMethod,
                   DISP_E_TYPEMISMATCH,
                   0});
  // A by-reference parameter needs a reference of exactly its kind, as the method would write
  // through the pointer.
  cases.push_back({"string reference for a long reference",
                   "Double",
                   {Variant::BstrRef(&slot)},
                   kDispatchMethod,
                   DISP_E_TYPEMISMATCH,
                   0});
  cases.push_back({"long for an object",
                   "Notify",
                   {Variant::Long(0), Variant::Long(1)},
                   kDispatchMethod,
                   DISP_E_TYPEMISMATCH,
                   0});
  cases.push_back({"long for a string",
                   "Echo",
                   {Variant::LongRef(&number)},
                   kDispatchMethod,
                   DISP_E_TYPEMISMATCH,
                   0});
  cases.push_back(
      {"empty for a BOOL", "Negate", {Variant()}, kDispatchMethod, DISP_E_TYPEMISMATCH, 0});
  // The flags are checked before the arguments are looked at, so a call without kDispatchMethod
  // fails as if the member did not exist.
  cases.push_back({"property put",
                   "Negate",
                   {Variant::Bool(true)},
                   kDispatchPropertyPut,
                   DISP_E_MEMBERNOTFOUND,
                   kNoArg});
  cases.push_back({"method that throws", "Fail", {}, kDispatchMethod, DISP_E_EXCEPTION, kNoArg});
  // Not const, because Invoke takes a span of mutable variants.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    DispId id = kDispIdUnknown;
    ASSERT_EQ(GetDispatchId(object.Get(), c.method, &id), S_OK);
    Variant result = Variant::Long(123);
    uint32_t arg_error = kNoArg;
    EXPECT_EQ(object->Invoke(id, c.flags, c.args, &result, &arg_error), c.want);
    EXPECT_EQ(arg_error, c.want_arg_error);
    int32_t untouched = 0;
    EXPECT_TRUE(result.ToLong(&untouched) && untouched == 123) << "a failed call leaves the result";
    EXPECT_EQ(number, 3);
  }
  Variant result;
  // Ids start at 1, so 0 and -1 lie below the range. 14 lies above it only while the test server
  // binds fewer than 14 methods, so adding methods there can make this line fail.
  for (DispId id : {0, -1, 14, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(object->Invoke(id, kDispatchMethod, {}, &result, nullptr), DISP_E_MEMBERNOTFOUND);
  }
  EXPECT_EQ(InvokeByName(object.Get(), "Nothing", {}), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(ComServerTest, ByReferenceArgumentsAreWrittenBack) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  int32_t number = -21;
  Variant doubled[] = {Variant::LongRef(&number)};
  ASSERT_EQ(InvokeByName(object.Get(), "Double", doubled), S_OK);
  EXPECT_EQ(number, -42);

  for (VariantBool start : {kVariantTrue, kVariantFalse}) {
    SCOPED_TRACE(start);
    VariantBool flag = start;
    Variant toggled[] = {Variant::BoolRef(&flag)};
    ASSERT_EQ(InvokeByName(object.Get(), "Toggle", toggled), S_OK);
    EXPECT_EQ(flag, start == kVariantTrue ? kVariantFalse : kVariantTrue);
  }

  Bstr text = Bstr::FromCp932(Sjis(u8"状態"));
  // InOut exposes the slot inside `text`. The write-back frees the old BSTR and stores a new one
  // there, which `text` then owns.
  Variant appended[] = {Variant::BstrRef(text.InOut()), Variant::Text(Sjis(u8"リード"))};
  ASSERT_EQ(InvokeByName(object.Get(), "Append", appended), S_OK);
  EXPECT_EQ(text.View(), u"状態リード");

  const BSTR before = text.Get();
  // Appending nothing leaves the text equal to the one loaded, so the write-back returns early.
  // Pointers are compared because an equal text in a new BSTR would go unnoticed.
  Variant unchanged[] = {Variant::BstrRef(text.InOut()), Variant::Text("")};
  ASSERT_EQ(InvokeByName(object.Get(), "Append", unchanged), S_OK);
  EXPECT_EQ(text.Get(), before) << "an unchanged text keeps the caller's BSTR";

  Bstr out;  // a null BSTR is an empty text
  Variant filled[] = {Variant::BstrRef(out.InOut()), Variant::Text("abc")};
  ASSERT_EQ(InvokeByName(object.Get(), "Append", filled), S_OK);
  EXPECT_EQ(out.View(), u"abc");
}

TEST_F(ComServerTest, TheServerCallsTheCallersObjectBackByName) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  ComPtr<Sink> sink = ComPtr<Sink>::Adopt(new Sink);
  Variant result;
  Variant notify[] = {Variant::Dispatch(sink.Get()), Variant::Long(7)};
  ASSERT_EQ(InvokeByName(object.Get(), "Notify", notify, &result), S_OK);
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].number, 7);
  // The server passes 70 by reference and OnEvent adds 1 in that same storage, which is why Notify
  // returns 71 below.
  EXPECT_EQ(sink->calls[0].data, 70);
  EXPECT_EQ(sink->calls[0].text, Sjis(u8"通知"));
  EXPECT_EQ(sink->calls[0].thread, std::this_thread::get_id()) << "a plain call on our thread";
  int32_t data = 0;
  ASSERT_TRUE(result.ToLong(&data));
  EXPECT_EQ(data, 71) << "the server sees what the callback wrote back";
  // The text took the other way back: it was changed in the sink's holder, then stored as a new
  // BSTR in the slot the server passed.
  ASSERT_EQ(InvokeByName(object.Get(), "LastText", {}, &result), S_OK);
  EXPECT_EQ(BstrView(result.BstrValue()), u"受信済み");
}

TEST_F(ComServerTest, ReferencesKeepObjectsAndTheLibraryAlive) {
  ComPtr<Sink> sink = ComPtr<Sink>::Adopt(new Sink);
  ComPtr<IDispatch> first = Create();
  ComPtr<IDispatch> second = Create();
  ASSERT_TRUE(first && second);
  Variant keep[] = {Variant::Dispatch(sink.Get())};
  ASSERT_EQ(InvokeByName(first.Get(), "Keep", keep), S_OK);
  // The variant held a reference of its own. Once it is cleared, only `sink` and the server are
  // left, which makes 2.
  keep[0].Clear();
  EXPECT_EQ(RefCountOf(sink.Get()), 2u) << "the server holds one reference";

  Variant result;
  ASSERT_EQ(InvokeByName(first.Get(), "LiveObjects", {}, &result), S_OK);
  // Asking for the value of another kind gives null; `result` holds a long here.
  EXPECT_EQ(result.BstrValue(), nullptr);
  int32_t live = 0;
  ASSERT_TRUE(result.ToLong(&live));
  EXPECT_EQ(live, 2);
  EXPECT_EQ(LoadedServerLibraryCount(), 1u) << "one library for both objects";

  second.Reset();
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedServerLibraryCount(), 1u) << "the first object still lives";
  ASSERT_EQ(InvokeByName(first.Get(), "LiveObjects", {}, &result), S_OK);
  ASSERT_TRUE(result.ToLong(&live));
  EXPECT_EQ(live, 1);

  first.Reset();
  // The count falls from 2 to 1 only if the server object was really destroyed, and the library
  // can be unloaded only after that.
  EXPECT_EQ(RefCountOf(sink.Get()), 1u) << "the released object released what it held";
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedServerLibraryCount(), 0u);
}

TEST_F(ComServerTest, AServerLockKeepsTheLibraryLoaded) {
  ComPtr<IDispatch> object = Create();
  ASSERT_TRUE(object);
  // The test's own handle keeps the exports callable up to the last can_unload_now, even if the
  // library were dropped in between. With RTLD_NOLOAD it is the instance already in use, with the
  // same counts.
  void* handle = dlopen(kServerPath, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  const auto get_class_object =
      reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, kDllGetClassObjectName));
  const auto can_unload_now =
      reinterpret_cast<DllCanUnloadNowFunction>(dlsym(handle, kDllCanUnloadNowName));
  ASSERT_TRUE(get_class_object && can_unload_now);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get_class_object(kTestClsid, IClassFactory::kIid, factory.PutVoid()), S_OK);
  void* unused = nullptr;
  EXPECT_EQ(get_class_object(kTestIid, IClassFactory::kIid, &unused), CLASS_E_CLASSNOTAVAILABLE);
  // The factory serves here merely as some non-null outer object; aggregation is refused whatever
  // the outer is.
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IDispatch::kIid, &unused),
            CLASS_E_NOAGGREGATION);
  // The new object does not have the interface, so it must be destroyed again. If it leaked, the
  // last can_unload_now would still answer S_FALSE.
  EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::kIid, &unused), E_NOINTERFACE);
  EXPECT_EQ(factory->LockServer(true), S_OK);
  // References to the factory lock the module as well, and so does a live object. Both are dropped
  // so that the LockServer call alone keeps the library loaded.
  factory.Reset();
  object.Reset();

  EXPECT_EQ(can_unload_now(), S_FALSE);
  FreeUnusedLibraries();
  EXPECT_EQ(LoadedServerLibraryCount(), 1u);
  // Unlocking needs a factory, so it is fetched again. It must be released before the final check,
  // because its reference would count as a lock.
  EXPECT_EQ(get_class_object(kTestClsid, IClassFactory::kIid, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  factory.Reset();
  EXPECT_EQ(can_unload_now(), S_OK);
  dlclose(handle);
}

TEST_F(ComServerTest, TheLibraryLoadsAndUnloadsMoreThanOnce) {
  // Unloading leaves the registry entries alone, so each round can load the library again by
  // ProgID, and its counts and factory must work as they did the first time.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ComPtr<IDispatch> object = Create();
    ASSERT_TRUE(object);
    EXPECT_EQ(LoadedServerLibraryCount(), 1u);
    Variant result;
    Variant echo[] = {Variant::String(u"往復")};
    ASSERT_EQ(InvokeByName(object.Get(), "echo", echo, &result), S_OK);
    EXPECT_EQ(BstrView(result.BstrValue()), u"往復");
    result.Clear();
    object.Reset();
    FreeUnusedLibraries();
    EXPECT_EQ(LoadedServerLibraryCount(), 0u);
  }
}

TEST_F(ComServerTest, ThreadsCreateCallAndReleaseAtTheSameTime) {
  std::vector<std::thread> threads;
  // One slot per thread, sized before the first thread starts, so no two threads write the same
  // int and the vector does not move. The main thread reads the slots only after the joins.
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 20; ++i) {
        ComPtr<IDispatch> object;
        Variant result;
        Variant add[] = {Variant::Long(static_cast<int32_t>(t)), Variant::Long(i)};
        // Sums run from 0 to 3 + 19 = 22, so -1 cannot pass for a result that was never stored.
        int32_t sum = -1;
        if (CreateObjectByProgId(kTestProgId, &object) != S_OK ||
            InvokeByName(object.Get(), "Add", add, &result) != S_OK || !result.ToLong(&sum) ||
            sum != static_cast<int32_t>(t) + i) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  // The objects are gone, but nothing has called FreeUnusedLibraries yet, so the library still
  // counts. TearDown unloads it.
  EXPECT_EQ(LoadedServerLibraryCount(), 1u) << "the library is loaded once for every thread";
}

}  // namespace
}  // namespace platform
