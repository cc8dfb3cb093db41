// The library's four exports and its one class factory.

#include "platform/com/com_server.h"
#include "service-object/core/tassil.h"

namespace {

platform::ServerModule& Module() {
  static platform::ServerModule module;
  return module;
}

platform::ClassFactory& Factory() {
  static platform::ClassFactory factory(Module(), kTassilClsid, []() -> platform::IUnknown* {
    return static_cast<platform::IDispatch*>(new CTassil(Module()));
  });
  return factory;
}

}  // namespace

OSTREL_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::Guid& clsid,
                                                      const platform::Guid& iid, void** out) {
  return Factory().GetClassObject(clsid, iid, out);
}

OSTREL_COM_EXPORT platform::HRESULT DllCanUnloadNow() { return Module().CanUnloadNow(); }

// Registration failures are reported, so that an installer sees that the class is not there.
OSTREL_COM_EXPORT platform::HRESULT DllRegisterServer() {
  const std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (path.empty()) return platform::SELFREG_E_CLASS;
  return platform::RegisterServer(platform::ServerRegistration{kTassilClsid, kTassilProgId, path});
}

// Unregistering leaves the registry entries where they are, so that a control object that
// still names the class keeps finding it.
OSTREL_COM_EXPORT platform::HRESULT DllUnregisterServer() { return platform::S_OK; }
