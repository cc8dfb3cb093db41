#pragma once
// What an in-process server library needs for its four exports: a count of its live objects and
// locks (DllCanUnloadNow), a class factory (DllGetClassObject), and the registry keys that name it
// (DllRegisterServer / DllUnregisterServer).
//
// A server library links the shared platform library, which the host shares: one message system
// for the process, as the service's event window must be pumped by the host's thread. Its own
// static libraries stay private to it (`-Wl,--exclude-libs,ALL`), and its ServerModule and
// factory are its own static objects (never in code shared with the host). The exports, with C
// linkage:
//
//   OSTREL_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::Guid& clsid,
//                                                         const platform::Guid& iid, void** out);
//   OSTREL_COM_EXPORT platform::HRESULT DllCanUnloadNow();
//   OSTREL_COM_EXPORT platform::HRESULT DllRegisterServer();
//   OSTREL_COM_EXPORT platform::HRESULT DllUnregisterServer();
//
// Counting may happen on any thread.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/com.h"

#define OSTREL_COM_EXPORT extern "C" __attribute__((visibility("default")))

namespace platform {

// The export signatures, as the loader looks them up.
using DllGetClassObjectFunction = HRESULT (*)(const Guid& clsid, const Guid& iid, void** out);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
inline constexpr char kDllGetClassObjectName[] = "DllGetClassObject";
inline constexpr char kDllCanUnloadNowName[] = "DllCanUnloadNow";
inline constexpr char kDllRegisterServerName[] = "DllRegisterServer";
inline constexpr char kDllUnregisterServerName[] = "DllUnregisterServer";

// Live objects and locks of one server library.
class ServerModule {
 public:
  ServerModule() = default;
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { locks_.fetch_sub(1, std::memory_order_acq_rel); }
  // S_OK when no object lives and no lock is held, else S_FALSE.
  HRESULT CanUnloadNow() const;
  int32_t ObjectCount() const { return objects_.load(std::memory_order_acquire); }
  int32_t LockCount() const { return locks_.load(std::memory_order_acquire); }

  // A member of each object of the library: counts the object from its construction to its
  // destruction, so that the library stays loaded while the object lives.
  class ObjectLock {
   public:
    explicit ObjectLock(ServerModule& module) : module_(module) {
      module_.objects_.fetch_add(1, std::memory_order_relaxed);
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
    ~ObjectLock() { module_.objects_.fetch_sub(1, std::memory_order_acq_rel); }

   private:
    ServerModule& module_;
  };

 private:
  std::atomic<int32_t> objects_{0};
  std::atomic<int32_t> locks_{0};
};

// The factory of one class, a static object of the library. Its references lock the module (a
// host that holds the factory keeps the library loaded); it is never deleted by Release.
// `create` makes a new object holding one reference, or null (E_OUTOFMEMORY); a create that
// throws gives E_OUTOFMEMORY as well.
class ClassFactory final : public IClassFactory {
 public:
  using Create = std::function<IUnknown*()>;
  ClassFactory(ServerModule& module, const Guid& clsid, Create create)
      : module_(module), clsid_(clsid), create_(std::move(create)) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override;
  HRESULT LockServer(bool lock) override;

  const Guid& Clsid() const { return clsid_; }
  // The body of DllGetClassObject: CLASS_E_CLASSNOTAVAILABLE for another CLSID; else this
  // factory's answer to QueryInterface(iid).
  HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** out);

 private:
  ServerModule& module_;
  Guid clsid_;
  Create create_;
  std::atomic<uint32_t> refs_{0};
};

// What registration writes into the registry file (the default one):
//   HKEY_CLASSES_ROOT\CLSID\{CLSID}\InprocServer32   default value: library_path
//   HKEY_CLASSES_ROOT\CLSID\{CLSID}\ProgID           default value: prog_id
//   HKEY_CLASSES_ROOT\<prog_id>\CLSID                default value: "{CLSID}"
// The ProgID key is written last, so that a ProgID never leads to a half-written class.
// The path is stored as CP932 text, like every text of the file, and loading opens its UTF-8
// form, so a library in a folder named in Japanese registers and loads.
struct ServerRegistration {
  Guid clsid;
  std::string prog_id;       // CP932 (in practice ASCII)
  std::string library_path;  // absolute, as the file system names it (UTF-8)
};

// S_OK, or SELFREG_E_CLASS when anything cannot be written (or the ProgID is empty or holds a
// backslash, or the path is empty or one that CP932 cannot hold exactly: see Cp932NameOf).
HRESULT RegisterServer(const ServerRegistration& registration);
// Deletes the CLSID key (with its subkeys) and the ProgID key, the latter only when it still
// names this CLSID. Keys that are already missing are no failure. S_OK or SELFREG_E_CLASS.
HRESULT UnregisterServer(const Guid& clsid, std::string_view prog_id);

// The absolute path of the loaded library (or program) that contains `address`; "" when none.
// A library passes one of its own functions: ModulePathOf(reinterpret_cast<const void*>(&Fn)).
std::string ModulePathOf(const void* address);

}  // namespace platform
