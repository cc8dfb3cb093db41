// The library as a control object sees it: registered into a registry file, created by ProgID,
// driven by method name.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "service-object/core/tests/test_control_object.h"
#include "service-object/config/registry_config.h"

namespace {

namespace fs = std::filesystem;
using platform::ComPtr;
using platform::IDispatch;
using platform::Variant;

// A control object that lacks SODirectIO.
class HalfSink final : public platform::DispatchObject<HalfSink> {
 public:
  // The table is built on the first call and then shared, so it can be returned by reference.
  // Leaving SODirectIO out of it is what makes an open with this sink end in open result 452. Both
  // names go to one empty handler, as the tests look only at which names exist.
  static const platform::DispatchTable<HalfSink>& DispatchMap() {
    static const auto table = platform::DispatchTable<HalfSink>()
                                  .Method("SOData", &HalfSink::SOData)
                                  .Method("SOStatusUpdate", &HalfSink::SOData);
    return table;
  }
  void SOData(int32_t) {}
};

// Serves as the key's path, as its DeviceName value and as the device argument of OpenService. The
// three have to agree, or the open is refused before it reaches what a test is after.
constexpr char kDevice[] = "BelmiVEK-90-E/QN-90";

// Each test registers the library into a registry file of its own, so creation by ProgID finds
// that registration and not one of the desktop. Calls then go through the object's dispatch
// interface by name, without linking to its class.
class OstrelLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run side by side out of each
    // other's files.
    dir_ = fs::temp_directory_path() /
           ("ostrel-lib-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that broke off may have left a directory under the same process id.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
    registry_file_ = (dir_ / "registry.reg").string();
    ::setenv("OSTREL_REGISTRY", registry_file_.c_str(), 1);
    // Comes after OSTREL_REGISTRY is set, since that variable decides which file receives the
    // entries.
    ASSERT_EQ(platform::RegisterServerLibrary(OSTREL_LIBRARY_PATH), platform::S_OK);
  }
  void TearDown() override {
    // The object's code lives in the library, so the last reference has to go before the library
    // is unloaded; a release after that would call into unmapped code. The directory goes last
    // because one test loads the library from a copy inside it.
    object_.Reset();
    platform::FreeUnusedLibraries();
    ::unsetenv("OSTREL_REGISTRY");
    fs::remove_all(dir_);
  }

  // A device key for no-device mode: the service runs without a machine.
  void WriteDeviceKey(const std::string& compatibility = "0", const std::string& port = "NULL") {
    // Works on the file that the library reads, so a second call replaces the values of the first
    // and the next open sees the new ones.
    platform::Registry registry(registry_file_);
    platform::RegistryStatus status;
    auto key = registry.CreateKey(platform::RegistryRoot::kLocalMachine,
                                  DeviceKeyPath(kDevice),
                                  &status);
    ASSERT_TRUE(key) << static_cast<int>(status);
    key->SetString("WriteLog", "TRUE");
    key->SetString("LogSaveDir", (dir_ / "logs").string());
    key->SetString("LogSaveDate", "7");
    key->SetString("Port", port);
    key->SetString("DeviceName", kDevice);
    key->SetString("Description", "cash changer");
    key->SetString("BaudRate", "9600");
    key->SetString("RealRead", "FALSE");
    key->SetString("ReadCashCounts", "FALSE");
    key->SetString("ReadCashCountsStyle", "1");
    // "1" sets bit 0x01, with which a claim in no-device mode succeeds.
    key->SetString("Compatibility", compatibility);
  }

  void Create() {
    ASSERT_EQ(platform::CreateObjectByProgId("Ostrel.CashChanger", &object_), platform::S_OK);
  }

  // Returns the method's own result code, while the HRESULT only tells whether the dispatch
  // worked. A failed dispatch marks the test as failed but does not stop it.
  int32_t Call(const char* name, std::vector<Variant> args = {}) {
    Variant result;
    const platform::HRESULT hr = platform::InvokeByName(object_.Get(), name, args, &result);
    EXPECT_EQ(hr, platform::S_OK) << name;
    // No test expects this number, so a result that never arrives cannot pass for a 0.
    int32_t value = -12345;
    result.ToLong(&value);
    return value;
  }

  // Gives the OPOS result code, such as 104; the closer reason, such as 403, has to be asked for
  // with GetOpenResult.
  int32_t Open(IDispatch* control) {
    return Call("OpenService", {Variant::Text("CashChanger"), Variant::Text(kDevice),
                                Variant::Dispatch(control)});
  }

  fs::path dir_;
  std::string registry_file_;
  ComPtr<IDispatch> object_;
};

TEST_F(OstrelLibraryTest, CreatedByProgIdItAnswersAllTwentySixNames) {
  Create();
  // The order matters: dispatch ids count up from 1 along this list, so OpenService has to be 1,
  // GetPropertyNumber 6 and AdjustCashCounts 26. A name put in the middle would shift the ids
  // after it.
  const char* names[] = {
      "OpenService", "CheckHealth", "ClearInput", "COFreezeEvents", "DirectIO",
      "GetPropertyNumber", "GetPropertyString", "SetPropertyNumber", "SetPropertyString",
      "ReadCashCounts", "BeginDeposit", "PauseDeposit", "FixDeposit", "EndDeposit",
      "ReleaseDevice", "DispenseChange", "DispenseCash", "ClaimDevice", "CloseService",
      "GetOpenResult", "CompareFirmwareVersion", "ResetStatistics", "RetrieveStatistics",
      "UpdateFirmware", "UpdateStatistics", "AdjustCashCounts"};
  platform::DispId expected = 1;
  for (const char* name : names) {
    platform::DispId id = 0;
    EXPECT_EQ(platform::GetDispatchId(object_.Get(), name, &id), platform::S_OK) << name;
    EXPECT_EQ(id, expected++) << name;
  }
  platform::DispId id = 0;
  EXPECT_EQ(platform::GetDispatchId(object_.Get(), "DispenseCoins", &id),
            platform::DISP_E_UNKNOWNNAME);
  // Releases its reference at the end of the test body, before TearDown unloads the library.
  ComPtr<platform::IUnknown> own;
  EXPECT_EQ(object_->QueryInterface(
                platform::GuidLiteral("{3B9F4C20-7A6D-4E58-9C02-1D7E5A8B6F40}"),
                reinterpret_cast<void**>(own.Put())),
            platform::S_OK);
}

// Walks one object through closed, open, claimed and enabled. DispenseChange answers 101 while
// closed, 103 while unclaimed and 105 while disabled, so each refusal names the first stage still
// to be reached.
TEST_F(OstrelLibraryTest, ACallerGetsTheScaffoldsRefusalAtEachStage) {
  WriteDeviceKey("1");
  Create();
  EXPECT_EQ(Call("GetPropertyNumber", {Variant::Long(9)}), 1) << "State closed";
  EXPECT_EQ(Call("DispenseChange", {Variant::Long(100)}), 101);
  // Passed by reference, so the method could replace it; a refused call has to leave the caller's
  // text alone. The test owns the string and frees it at the end.
  platform::BSTR text = platform::AllocBstrFromCp932("kept");
  EXPECT_EQ(Call("RetrieveStatistics", {Variant::BstrRef(&text)}), 101);
  EXPECT_EQ(platform::BstrToCp932(text), "kept");

  ComPtr<IDispatch> sink = ComPtr<IDispatch>::Adopt(new TestControlObject);
  ASSERT_EQ(Open(sink.Get()), 0);
  EXPECT_EQ(Call("GetOpenResult"), 0);
  EXPECT_EQ(Call("GetPropertyNumber", {Variant::Long(9)}), 2) << "State idle";
  EXPECT_EQ(Open(sink.Get()), 106) << "a second open";
  EXPECT_EQ(Call("GetOpenResult"), 301);
  // 103 and not 101: the refused second open changed the open result but left the first session
  // open.
  EXPECT_EQ(Call("DispenseChange", {Variant::Long(100)}), 103);
  EXPECT_EQ(Call("ReleaseDevice"), 106) << "not claimed";
  ASSERT_EQ(Call("ClaimDevice", {Variant::Long(0)}), 0) << "compatibility bit 0x01";
  EXPECT_EQ(Call("DispenseChange", {Variant::Long(100)}), 105);
  EXPECT_EQ(Call("ResetStatistics", {Variant::Text("x")}), 105);
  Call("SetPropertyNumber", {Variant::Long(3), Variant::Long(1)});
  EXPECT_EQ(Call("GetPropertyNumber", {Variant::Long(3)}), 1) << "enabled";
  EXPECT_EQ(Call("GetPropertyNumber", {Variant::Long(6)}), 0);
  // The same call gave 105 before the enable. Now the state check lets it through and the method
  // itself refuses.
  EXPECT_EQ(Call("ResetStatistics", {Variant::Text("x")}), 106);
  EXPECT_EQ(Call("CloseService"), 0);
  EXPECT_EQ(Call("GetPropertyNumber", {Variant::Long(9)}), 1);
  platform::FreeBstr(text);

  const auto logs = fs::directory_iterator(dir_ / "logs");
  EXPECT_TRUE(std::any_of(fs::begin(logs), fs::end(logs), [](const fs::directory_entry& e) {
    return e.path().filename().string().starts_with("J");
  })) << "the calls were written to the operation log";
}

// The same object is opened again after each refusal, so a failed open must leave nothing behind
// that blocks the next. The result code is 104 throughout; only the open result tells the causes
// apart.
TEST_F(OstrelLibraryTest, OpenFailsForAMissingKeyOrAControlObjectWithoutEventMethods) {
  Create();
  ComPtr<IDispatch> sink = ComPtr<IDispatch>::Adopt(new TestControlObject);
  EXPECT_EQ(Open(sink.Get()), 104);
  EXPECT_EQ(Call("GetOpenResult"), 403);

  WriteDeviceKey();
  ComPtr<IDispatch> half = ComPtr<IDispatch>::Adopt(new HalfSink);
  EXPECT_EQ(Open(half.Get()), 104);
  EXPECT_EQ(Call("GetOpenResult"), 452);
  WriteDeviceKey("0", (dir_ / "no-such-port").string());
  EXPECT_EQ(Open(sink.Get()), 104);
  EXPECT_EQ(Call("GetOpenResult"), 401);
  WriteDeviceKey();

  // The switch outlasts the open, so it has to be turned back before the next one. The checks
  // between are EXPECTs, which do not leave the test early and skip that.
  platform::FailWindowCreationForTesting(true);
  EXPECT_EQ(Open(sink.Get()), 104);
  EXPECT_EQ(Call("GetOpenResult"), 451);
  platform::FailWindowCreationForTesting(false);
  EXPECT_EQ(Open(sink.Get()), 0);
  EXPECT_EQ(Call("CloseService"), 0);
}

TEST_F(OstrelLibraryTest, LoadsAndUnloadsAgainInOneProcess) {
  // Later rounds show that an unload leaves nothing that hinders a new load.
  for (int round = 0; round < 3; ++round) {
    Create();
    EXPECT_EQ(platform::LoadedServerLibraryCount(), 1u);
    object_.Reset();
    platform::FreeUnusedLibraries();
    EXPECT_EQ(platform::LoadedServerLibraryCount(), 0u);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still mapped. Such a
    // handle counts as a reference, hence the dlclose.
    void* still_mapped = ::dlopen(OSTREL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still_mapped, nullptr) << "the library is really gone";
    if (still_mapped != nullptr) ::dlclose(still_mapped);
  }
}

// An installation in a folder named as a Japanese desktop names its folders, with a blank: the
// registry file holds the library's path as CP932 text (ソ and 表 end in the backslash's byte),
// and the library loads from the folder that path names.
TEST_F(OstrelLibraryTest, ACopyInAFolderNamedInJapaneseRegistersAndLoads) {
  const fs::path folder = dir_ / u8"デスクトップ ソフト表";
  fs::create_directories(folder);
  const fs::path copy = folder / "Ostrel.so";
  fs::copy_file(OSTREL_LIBRARY_PATH, copy);
  // Replaces the registration made in SetUp, so the ProgID now leads to the copy.
  ASSERT_EQ(platform::RegisterServerLibrary(copy.string()), platform::S_OK);
  platform::Guid clsid;
  ASSERT_EQ(platform::ClsidFromProgId("Ostrel.CashChanger", &clsid), platform::S_OK);
  const auto key = platform::Registry(registry_file_)
                       .OpenKey(platform::RegistryRoot::kClassesRoot,
                                "CLSID\\" + clsid.ToString() + "\\InprocServer32");
  ASSERT_TRUE(key);
  std::string stored;
  // The empty name asks for the key's default value, where COM keeps the path of an in-process
  // server.
  ASSERT_EQ(key->QueryString("", &stored), platform::RegistryStatus::kOk);
  // The canonical path is compared because the temporary directory may itself be reached through a
  // link.
  EXPECT_EQ(stored, platform::Utf8ToCp932(fs::canonical(copy).string()));

  WriteDeviceKey();
  Create();
  void* loaded = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr) << "the object comes from the copy";
  // Gives back the reference that the probe took; otherwise the copy would stay mapped after
  // TearDown.
  if (loaded != nullptr) ::dlclose(loaded);
  ComPtr<IDispatch> sink = ComPtr<IDispatch>::Adopt(new TestControlObject);
  EXPECT_EQ(Open(sink.Get()), 0);
  EXPECT_EQ(Call("CloseService"), 0);
}

TEST_F(OstrelLibraryTest, RegistrationReportsARegistryThatCannotBeWritten) {
  const std::string blocked = (dir_ / "blocked").string();
  // A directory at the registry file's path cannot be written as a file, whatever rights the test
  // runs with.
  fs::create_directories(blocked);
  ::setenv("OSTREL_REGISTRY", blocked.c_str(), 1);
  EXPECT_TRUE(platform::Failed(platform::RegisterServerLibrary(OSTREL_LIBRARY_PATH)));
  ::setenv("OSTREL_REGISTRY", registry_file_.c_str(), 1);
  // Runs on the good registry file again, which still holds the entries from SetUp for the lookup
  // below.
  EXPECT_EQ(platform::UnregisterServerLibrary(OSTREL_LIBRARY_PATH), platform::S_OK);
  platform::Guid clsid;
  EXPECT_EQ(platform::ClsidFromProgId("Ostrel.CashChanger", &clsid), platform::S_OK)
      << "unregistering leaves the entries in place";
}

}  // namespace
