// An in-process server for the tests: one class with a method for each kind of parameter, and
// one that calls back a dispatch object of the caller.

#include "platform/com/tests/test_server.h"

#include <stdexcept>
#include <string>

#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/text/text.h"

namespace com_test {
namespace {

using platform::ComPtr;
using platform::DispatchTable;
using platform::IDispatch;
using platform::Variant;

// Serves one dispatch class from a COM library, so that calls can be checked for each kind of
// parameter. DllGetClassObject hands requests to g_factory, whose callback makes a new TestObject;
// calls by name then go through the table from DispatchMap to the member functions. Objects and
// factory share g_module, which also answers DllCanUnloadNow. It must stay above g_factory:
// globals in one file are constructed in order of definition and destroyed in reverse.
platform::ServerModule g_module;

class TestObject final : public platform::DispatchObject<TestObject> {
 public:
  TestObject() : module_lock_(g_module) {}

  static const DispatchTable<TestObject>& DispatchMap() {
    // Built on the first call and shared by every TestObject after that. A new method can be
    // called by name only once it is listed here.
    static const auto table = DispatchTable<TestObject>()
                                  .Method("Add", &TestObject::Add)
                                  .Method("Negate", &TestObject::Negate)
                                  .Method("Echo", &TestObject::Echo)
                                  .Method("Cp932Hex", &TestObject::Cp932Hex)
                                  .Method("Double", &TestObject::Double)
                                  .Method("Toggle", &TestObject::Toggle)
                                  .Method("Append", &TestObject::Append)
                                  .Method("Notify", &TestObject::Notify)
                                  .Method("LastText", &TestObject::LastText)
                                  .Method("Keep", &TestObject::Keep)
                                  .Method("Drop", &TestObject::Drop)
                                  .Method("LiveObjects", &TestObject::LiveObjects)
                                  .Method("Fail", &TestObject::Fail);
    return table;
  }

  int32_t Add(int32_t a, int32_t b) { return a + b; }
  bool Negate(bool value) { return !value; }
  std::string Echo(const std::string& cp932) { return cp932; }
  // Shows the bytes that actually arrived, which Echo cannot: the byte 0xB1 comes back as the text
  // "B1".
  std::string Cp932Hex(std::string cp932) {
    return platform::HexUpper(reinterpret_cast<const uint8_t*>(cp932.data()), cp932.size());
  }
  void Double(int32_t* value) { *value *= 2; }
  void Toggle(bool* flag) { *flag = !*flag; }
  void Append(std::string* text, const std::string& suffix) { *text += suffix; }

  // Calls the sink's OnEvent(number, long by reference, BSTR by reference) as the service object
  // calls its control object, and returns what the sink left in the long.
  int32_t Notify(IDispatch* sink, int32_t number) {
    // Returns -1 when the sink does not know the name and -2 when the call fails; both leave
    // last_text_ as it was. With number 7 the sink is handed 70, and if it stores 75 there, Notify
    // returns 75.
    platform::DispId id = platform::kDispIdUnknown;
    if (platform::Failed(platform::GetDispatchId(sink, "ONEVENT", &id))) return -1;
    int32_t data = number * 10;
    platform::Bstr text = platform::Bstr::FromCp932(platform::Sjis(u8"通知"));
    // The last two arguments point at data and text, so both locals must outlive the call and are
    // read only after it.
    Variant args[] = {Variant::Long(number), Variant::LongRef(&data),
                      Variant::BstrRef(text.InOut())};
    if (platform::Failed(platform::InvokeMethod(sink, id, args))) return -2;
    last_text_ = text.ToCp932();
    return data;
  }
  std::string LastText() { return last_text_; }

  // Holds one sink at a time: a second Keep replaces the first.
  void Keep(IDispatch* sink) { kept_ = ComPtr<IDispatch>(sink); }
  void Drop() { kept_.Reset(); }
  int32_t LiveObjects() { return g_module.ObjectCount(); }
  void Fail() { throw std::runtime_error("failing on purpose"); }

 private:
  bool AnswersInterface(const platform::Guid& iid) const override { return iid == kTestIid; }

  // Declared first, so it is destroyed last, after kept_ has let go of its sink.
  platform::ServerModule::ObjectLock module_lock_;
  ComPtr<IDispatch> kept_;
  std::string last_text_;
};

platform::ClassFactory g_factory(g_module, kTestClsid,
                                 []() -> platform::IUnknown* { return new TestObject; });

}  // namespace
}  // namespace com_test

OSTREL_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::Guid& clsid,
                                                      const platform::Guid& iid, void** out) {
  return com_test::g_factory.GetClassObject(clsid, iid, out);
}

OSTREL_COM_EXPORT platform::HRESULT DllCanUnloadNow() { return com_test::g_module.CanUnloadNow(); }

OSTREL_COM_EXPORT platform::HRESULT DllRegisterServer() {
  // The address of a function in this library picks out the module whose path is registered.
  const std::string path =
      platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  return platform::RegisterServer({com_test::kTestClsid, com_test::kTestProgId, path});
}

OSTREL_COM_EXPORT platform::HRESULT DllUnregisterServer() {
  return platform::UnregisterServer(com_test::kTestClsid, com_test::kTestProgId);
}
