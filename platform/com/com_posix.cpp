/*
 * Implements GUID text, BSTR memory, variants, calls by name, class factories, and the
 * registration, loading and unloading of server libraries. Creating an object by ProgID reads the
 * class id from the registry, then the library path under that id, loads the library or finds it
 * in a process-wide table, and asks its class factory for the object. Creation and unloading hold
 * the table's mutex, so a library cannot be closed by another thread while an object is being made
 * from it. BSTRs carry their byte count just before the text, and every BSTR function here depends
 * on that layout.
 */
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "platform/com/com.h"
#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// GUIDs

std::string Guid::ToString() const {
  // 38 characters, braces and dashes included, plus the terminating NUL; Parse accepts exactly
  // this length.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return text;
}

// ---------------------------------------------------------------------------------------------
// BSTR

namespace {

// The text starts this many bytes into the malloc'ed block.
constexpr size_t kBstrPrefix = sizeof(uint32_t);

// Steps back from the text to the start of its block. The pointer must come from AllocBstr: with
// any other, the length read and the free would hit foreign memory.
uint32_t* BstrHeader(const char16_t* bstr) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(const_cast<char16_t*>(bstr)) -
                                     kBstrPrefix);
}

}  // namespace

// Lays out byte count, text and terminator in one block. For "AB" that is 4 + 4 + 2 = 10 bytes:
// the count holds 4, the returned pointer is at offset 4, and the NUL lies at offset 8.
BSTR AllocBstr(std::u16string_view text) {
  const size_t bytes = text.size() * sizeof(char16_t);
  // The count has to fit the 32-bit prefix; a longer text is refused instead of being stored with
  // a truncated length.
  if (bytes > UINT32_MAX - sizeof(char16_t)) return nullptr;
  void* block = std::malloc(kBstrPrefix + bytes + sizeof(char16_t));
  if (block == nullptr) return nullptr;
  *static_cast<uint32_t*>(block) = static_cast<uint32_t>(bytes);
  BSTR bstr = reinterpret_cast<BSTR>(static_cast<char*>(block) + kBstrPrefix);
  if (!text.empty()) std::memcpy(bstr, text.data(), bytes);
  // Not included in the byte count; it lets the text also be read as a NUL-terminated string.
  bstr[text.size()] = u'\0';
  return bstr;
}

BSTR AllocBstrFromCp932(std::string_view cp932) { return AllocBstr(Cp932ToUtf16(cp932)); }

void FreeBstr(BSTR bstr) {
  if (bstr != nullptr) std::free(BstrHeader(bstr));
}

// Taken from the prefix, not by scanning for a NUL, so text with embedded NULs keeps its full
// length. A count of 4 bytes gives 2 units.
uint32_t BstrLength(const char16_t* bstr) {
  return bstr == nullptr ? 0 : *BstrHeader(bstr) / sizeof(char16_t);
}

// The view borrows the BSTR's memory and is good only until that is freed.
std::u16string_view BstrView(const char16_t* bstr) {
  return bstr == nullptr ? std::u16string_view() : std::u16string_view(bstr, BstrLength(bstr));
}

std::string BstrToCp932(const char16_t* bstr) { return Utf16ToCp932(BstrView(bstr)); }

Bstr Bstr::Adopt(BSTR bstr) {
  Bstr b;
  b.bstr_ = bstr;
  return b;
}

// The parameter is already a separate copy or a moved-in value, so after the swap its destructor
// frees the old text, and self-assignment needs no check.
Bstr& Bstr::operator=(Bstr other) noexcept {
  std::swap(bstr_, other.bstr_);
  return *this;
}

BSTR* Bstr::Out() {
  // The callee overwrites the slot without looking at it, so text left there would leak.
  Reset();
  return &bstr_;
}

// Takes ownership of the new text and frees the old. It must not be given the BSTR already held,
// as the slot would then keep a freed pointer.
void Bstr::Reset(BSTR adopt) { FreeBstr(std::exchange(bstr_, adopt)); }

// ---------------------------------------------------------------------------------------------
// Variants

Variant::Variant(const Variant& other) { CopyFrom(other); }

// The source keeps its pointer bits but is marked empty, so its destructor releases nothing and
// ownership has a single holder.
Variant::Variant(Variant&& other) noexcept
    : vt_(std::exchange(other.vt_, kVtEmpty)), u_(other.u_) {}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying before the old value is cleared means a shared IDispatch gets its new reference
    // before the old one is released, so its count cannot touch 0 in between.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    Clear();
    vt_ = std::exchange(other.vt_, kVtEmpty);
    u_ = other.u_;
  }
  return *this;
}

// Overwrites the members without freeing anything, so it may only run on a variant that owns
// nothing, as in the copy constructor.
void Variant::CopyFrom(const Variant& other) {
  vt_ = other.vt_;
  u_ = other.u_;
  // By-reference types carry the kVtByRef bit (a BSTR reference is 0x4008, not 8), so they match
  // neither branch and keep the plain pointer copy.
  if (vt_ == kVtBstr && u_.bstr != nullptr) {
    u_.bstr = AllocBstr(BstrView(other.u_.bstr));
  } else if (vt_ == kVtDispatch && u_.dispatch != nullptr) {
    u_.dispatch->AddRef();
  }
}

// Only the two owning kinds need a release; by-reference storage is left to its maker. Marking the
// variant empty afterwards makes a second call harmless.
void Variant::Clear() {
  if (vt_ == kVtBstr) {
    FreeBstr(u_.bstr);
  } else if (vt_ == kVtDispatch && u_.dispatch != nullptr) {
    u_.dispatch->Release();
  }
  vt_ = kVtEmpty;
  u_ = Value{};
}

Variant Variant::Long(int32_t value) {
  Variant v;
  v.vt_ = kVtI4;
  v.u_.long_value = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.vt_ = kVtBool;
  v.u_.bool_value = value ? kVariantTrue : kVariantFalse;
  return v;
}

// If the allocation fails, the result is still of kind kVtBstr with a null BSTR, which reads as
// empty text.
Variant Variant::String(std::u16string_view text) { return AdoptBstr(AllocBstr(text)); }

Variant Variant::Text(std::string_view cp932) { return AdoptBstr(AllocBstrFromCp932(cp932)); }

Variant Variant::AdoptBstr(BSTR bstr) {
  Variant v;
  v.vt_ = kVtBstr;
  v.u_.bstr = bstr;
  return v;
}

Variant Variant::Dispatch(IDispatch* object) {
  Variant v;
  v.vt_ = kVtDispatch;
  v.u_.dispatch = object;
  // Balanced by the Release in Clear; the caller keeps its own reference.
  if (object != nullptr) object->AddRef();
  return v;
}

// The target must outlive this variant and its copies, since they hold only the address. The same
// goes for BoolRef and BstrRef.
Variant Variant::LongRef(int32_t* target) {
  Variant v;
  v.vt_ = kVtI4 | kVtByRef;
  v.u_.long_ref = target;
  return v;
}

Variant Variant::BoolRef(VariantBool* target) {
  Variant v;
  v.vt_ = kVtBool | kVtByRef;
  v.u_.bool_ref = target;
  return v;
}

Variant Variant::BstrRef(BSTR* target) {
  Variant v;
  v.vt_ = kVtBstr | kVtByRef;
  v.u_.bstr_ref = target;
  return v;
}

// No conversion between kinds: a kVtBool variant gives false here, and *out is then left
// untouched.
bool Variant::ToLong(int32_t* out) const {
  if (vt_ == kVtI4) {
    *out = u_.long_value;
  } else if (const int32_t* target = LongTarget(); target != nullptr) {
    *out = *target;
  } else {
    return false;
  }
  return true;
}

bool Variant::ToBool(bool* out) const {
  if (vt_ == kVtBool) {
    *out = u_.bool_value != 0;
  } else if (const VariantBool* target = BoolTarget(); target != nullptr) {
    *out = *target != 0;
  } else {
    return false;
  }
  return true;
}

// A null BSTR, held directly or found in the referenced slot, succeeds with empty text; false
// means only that the variant is of another kind.
bool Variant::ToUtf16(std::u16string* out) const {
  if (vt_ == kVtBstr) {
    *out = BstrView(u_.bstr);
  } else if (const BSTR* target = BstrTarget(); target != nullptr) {
    *out = BstrView(*target);
  } else {
    return false;
  }
  return true;
}

bool Variant::ToCp932(std::string* out) const {
  std::u16string text;
  if (!ToUtf16(&text)) return false;
  *out = Utf16ToCp932(text);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Calling by name

namespace com_detail {

// Folds only a-z to upper case, so "play" equals "PLAY" while letters outside ASCII must match
// exactly. The length check comes first because the loop indexes both texts by the size of the
// first.
bool NameEqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace com_detail

HRESULT GetDispatchId(IDispatch* target, std::string_view name, DispId* id) {
  if (target == nullptr || id == nullptr) return E_POINTER;
  // Kept in a local because names[0] points into it for the whole GetIDsOfNames call.
  const std::u16string wide = Cp932ToUtf16(name);
  const char16_t* names[] = {wide.c_str()};
  return target->GetIDsOfNames(names, 1, kLocaleSystemDefault, id);
}

HRESULT InvokeMethod(IDispatch* target, DispId id, std::span<Variant> args, Variant* result) {
  if (target == nullptr) return E_POINTER;
  // The null arg_error means a type mismatch is reported without the index of the failing
  // argument.
  return target->Invoke(id, kDispatchMethod, args, result, nullptr);
}

HRESULT InvokeByName(IDispatch* target, std::string_view name, std::span<Variant> args,
                     Variant* result) {
  DispId id = kDispIdUnknown;
  // Also catches a null target, which comes back as E_POINTER before the call is tried.
  const HRESULT hr = GetDispatchId(target, name, &id);
  if (Failed(hr)) return hr;
  return InvokeMethod(target, id, args, result);
}

// ---------------------------------------------------------------------------------------------
// Server side

HRESULT ServerModule::CanUnloadNow() const {
  // S_FALSE is itself a success code, so the answer has to be compared with S_OK and not tested
  // with Succeeded.
  return (ObjectCount() == 0 && LockCount() == 0) ? S_OK : S_FALSE;
}

HRESULT ClassFactory::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IUnknown::kIid || iid == IClassFactory::kIid) {
    AddRef();
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Each factory reference also takes a module lock, so CanUnloadNow answers S_FALSE while a client
// still holds the factory.
uint32_t ClassFactory::AddRef() {
  module_.Lock();
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Unlike RefCounted, reaching 0 deletes nothing: the factory's lifetime is not governed by its
// count. The count is read before Unlock, and no member is touched after it.
uint32_t ClassFactory::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  module_.Unlock();
  return left;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  IUnknown* object = nullptr;
  // Keeps exceptions from crossing into the client; a throwing maker is reported like one that
  // returned null, as E_OUTOFMEMORY.
  try {
    object = create_();
  } catch (...) {
    object = nullptr;
  }
  if (object == nullptr) return E_OUTOFMEMORY;
  // For an object that starts with one reference, success takes the count to 2 and the Release
  // below back to 1, which the caller owns.
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();  // the maker's reference; a failed QueryInterface deletes the object
  return hr;
}

// Calls must be paired: each lock adds one to the module's count and keeps the library loaded
// until its unlock.
HRESULT ClassFactory::LockServer(bool lock) {
  if (lock) {
    module_.Lock();
  } else {
    module_.Unlock();
  }
  return S_OK;
}

HRESULT ClassFactory::GetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(clsid == clsid_)) return CLASS_E_CLASSNOTAVAILABLE;
  // Adds a reference that the caller must release; ids other than IUnknown and IClassFactory give
  // E_NOINTERFACE.
  return QueryInterface(iid, out);
}

namespace {

constexpr char kClsidRoot[] = "CLSID\\";

// ToString fixes the braces and upper-case digits, so registration, lookup and removal build the
// same key text for one id.
std::string ClsidKeyPath(const Guid& clsid) { return kClsidRoot + clsid.ToString(); }

// A ProgID names one key right below the root; a backslash would reach into another key.
bool IsProgIdName(std::string_view prog_id) {
  return !prog_id.empty() && prog_id.find('\\') == std::string_view::npos;
}

// The empty value name addresses the key's default value. False covers both a key that cannot be
// made and a value that cannot be stored.
bool SetDefaultValue(const Registry& registry, const std::string& path, std::string_view text) {
  const std::optional<RegistryKey> key = registry.CreateKey(RegistryRoot::kClassesRoot, path);
  return key && key->SetString("", text) == RegistryStatus::kOk;
}

// A key that was missing already counts as removed, so unregistering twice still succeeds.
bool IsGone(RegistryStatus status) {
  return status == RegistryStatus::kOk || status == RegistryStatus::kKeyNotFound;
}

// The default value of HKEY_CLASSES_ROOT\path; "" when missing.
std::string ReadDefaultValue(const Registry& registry, const std::string& path) {
  const std::optional<RegistryKey> key = registry.OpenKey(RegistryRoot::kClassesRoot, path);
  std::string text;
  // A missing key, a failed query and a stored empty text all look alike to the caller, who treats
  // "" as not registered.
  if (!key || key->QueryString("", &text) != RegistryStatus::kOk) return "";
  return text;
}

}  // namespace

HRESULT RegisterServer(const ServerRegistration& registration) {
  const Registry registry = Registry::Default();
  const std::string clsid_key = ClsidKeyPath(registration.clsid);
  // Checked before the first key is made: a save that refuses the path or the ProgID after the
  // class keys were made would leave them behind, empty.
  const std::optional<std::string> stored_path = Cp932NameOf(registration.library_path);
  // An empty path is refused because CreateInstance would read it back as an unregistered class.
  if (!IsProgIdName(registration.prog_id) || registration.library_path.empty() || !stored_path ||
      !IsWritableRegistryName(registration.prog_id) || !IsWritableRegistryText(*stored_path)) {
    return SELFREG_E_CLASS;
  }
  // Stops at the first failure. The ProgID's link to the class comes last, so a failure in the
  // class keys adds no new ProgID that leads to them.
  const bool written =
      SetDefaultValue(registry, clsid_key + "\\InprocServer32", *stored_path) &&
      SetDefaultValue(registry, clsid_key + "\\ProgID", registration.prog_id) &&
      SetDefaultValue(registry, registration.prog_id + "\\CLSID", registration.clsid.ToString());
  return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer(const Guid& clsid, std::string_view prog_id) {
  const Registry registry = Registry::Default();
  const std::string prog_id_key(prog_id);
  bool removed = true;
  // A missing or malformed value parses to nothing. The ProgID key is deleted only if it still
  // names this class, so one that now belongs to another class survives.
  const std::optional<Guid> named =
      Guid::Parse(ReadDefaultValue(registry, prog_id_key + "\\CLSID"));
  if (IsProgIdName(prog_id) && named && *named == clsid) {
    removed = IsGone(registry.DeleteKey(RegistryRoot::kClassesRoot, prog_id_key));
  }
  // DeleteKey stands left of the && so that the class key is deleted even when removing the ProgID
  // key failed.
  removed = IsGone(registry.DeleteKey(RegistryRoot::kClassesRoot, ClsidKeyPath(clsid))) && removed;
  return removed ? S_OK : SELFREG_E_CLASS;
}

// Finds the loaded library that contains the address and returns its absolute path with symbolic
// links resolved. Failure gives "", which RegisterServer refuses as a library path.
std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return "";
  return resolved;
}

// ---------------------------------------------------------------------------------------------
// Loading server libraries

namespace {

// The function pointers lead into the library's code and are good only until the handle is closed.
// In a table entry get_class_object is set, while can_unload_now may be null.
struct LoadedLibrary {
  void* handle = nullptr;
  DllGetClassObjectFunction get_class_object = nullptr;
  DllCanUnloadNowFunction can_unload_now = nullptr;
};

// Loaded libraries by path. The lock is re-entrant because an object's construction may itself
// create objects of other servers.
struct LibraryTable {
  std::recursive_mutex mutex;
  // Map entries do not move when others are added, so a LoadedLibrary pointer stays good while a
  // nested creation loads another server.
  std::map<std::string, LoadedLibrary> libraries;
};

LibraryTable& Libraries() {
  static LibraryTable* table = new LibraryTable;  // never destroyed: servers may outlive exit
  return *table;
}

template <class Function>
Function LookUp(void* handle, const char* name) {
  // Null when the library does not export the name; callers check before calling.
  return reinterpret_cast<Function>(dlsym(handle, name));
}

// Loads `path` into the table (once); CO_E_DLLNOTFOUND or CO_E_ERRORINDLL on failure.
HRESULT LoadServerLibrary(const std::string& path, LoadedLibrary** out) {
  // The caller must hold the table's mutex, and *out points into the table.
  LibraryTable& table = Libraries();
  if (auto it = table.libraries.find(path); it != table.libraries.end()) {
    *out = &it->second;
    return S_OK;
  }
  // RTLD_NOW makes an unresolved function fail here and not at some later call; RTLD_LOCAL keeps
  // the library's symbols from being used to resolve those of libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  LoadedLibrary library{handle, LookUp<DllGetClassObjectFunction>(handle, kDllGetClassObjectName),
                        LookUp<DllCanUnloadNowFunction>(handle, kDllCanUnloadNowName)};
  if (library.get_class_object == nullptr) {
    // The handle has not reached the table yet, so nothing else would close it.
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  *out = &table.libraries.emplace(path, library).first->second;
  return S_OK;
}

HRESULT CreateFromLibrary(LoadedLibrary& library, const Guid& clsid, const Guid& iid, void** out) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = library.get_class_object(clsid, IClassFactory::kIid, factory.PutVoid());
  if (Failed(hr)) return hr;
  // Guards against a library that reports success but hands back no factory.
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(nullptr, iid, out);
}

// Calls one registration export of a library that is loaded for this call only.
HRESULT CallRegistrationExport(const std::string& path, const char* name) {
  // Not entered in the table. dlopen counts its handles, so if the library is also loaded for
  // objects, the dlclose below only drops this call's share.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  const auto function = LookUp<DllRegisterServerFunction>(handle, name);
  // The export must finish before dlclose, which may unmap its code.
  const HRESULT hr = function != nullptr ? function() : CO_E_ERRORINDLL;
  dlclose(handle);
  return hr;
}

}  // namespace

HRESULT ClsidFromProgId(std::string_view prog_id, Guid* clsid) {
  if (clsid == nullptr) return E_POINTER;
  if (!IsProgIdName(prog_id)) return CO_E_CLASSSTRING;
  const Registry registry = Registry::Default();
  const std::optional<Guid> found =
      Guid::Parse(ReadDefaultValue(registry, std::string(prog_id) + "\\CLSID"));
  // Covers a missing key as well as text that is no GUID; *clsid is written only on success.
  if (!found) return CO_E_CLASSSTRING;
  *clsid = *found;
  return S_OK;
}

HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const std::string stored =
      ReadDefaultValue(Registry::Default(), ClsidKeyPath(clsid) + "\\InprocServer32");
  if (stored.empty()) return REGDB_E_CLASSNOTREG;
  LibraryTable& table = Libraries();
  // Held until the object exists, so FreeUnusedLibraries on another thread cannot close the
  // library between its lookup and the factory call.
  std::scoped_lock lock(table.mutex);
  LoadedLibrary* library = nullptr;
  const std::string path = FileSystemName(stored);
  // Only a library that could not be loaded is retried under the stored bytes, and only if
  // conversion changed them; a plain ASCII path is normally tried once.
  HRESULT hr = LoadServerLibrary(path, &library);
  // A registration written by an earlier release holds the path's UTF-8 bytes as they are.
  if (hr == CO_E_DLLNOTFOUND && path != stored) hr = LoadServerLibrary(stored, &library);
  if (Failed(hr)) return hr;
  return CreateFromLibrary(*library, clsid, iid, out);
}

HRESULT CreateObjectByProgId(std::string_view prog_id, ComPtr<IDispatch>* out) {
  if (out == nullptr) return E_POINTER;
  // Released up front so that a failed ProgID lookup also leaves *out null.
  out->Reset();
  Guid clsid;
  const HRESULT hr = ClsidFromProgId(prog_id, &clsid);
  if (Failed(hr)) return hr;
  return CreateInstance(clsid, IDispatch::kIid, out->PutVoid());
}

void FreeUnusedLibraries() {
  LibraryTable& table = Libraries();
  // Keeps other threads from starting a creation in a library that is about to be closed.
  std::scoped_lock lock(table.mutex);
  for (auto it = table.libraries.begin(); it != table.libraries.end();) {
    const LoadedLibrary& library = it->second;
    // A library without DllCanUnloadNow cannot say when it is free, so it stays.
    if (library.can_unload_now == nullptr || library.can_unload_now() != S_OK) {
      ++it;
      continue;
    }
    // The handle is read through a reference into the map entry, so closing has to come before the
    // erase, which returns the next entry to visit.
    dlclose(library.handle);
    it = table.libraries.erase(it);
  }
}

// Counts table entries, not objects; a library opened just for a registration call does not
// appear.
size_t LoadedServerLibraryCount() {
  LibraryTable& table = Libraries();
  std::scoped_lock lock(table.mutex);
  return table.libraries.size();
}

HRESULT RegisterServerLibrary(const std::string& path) {
  return CallRegistrationExport(path, kDllRegisterServerName);
}

HRESULT UnregisterServerLibrary(const std::string& path) {
  return CallRegistrationExport(path, kDllUnregisterServerName);
}

}  // namespace platform
