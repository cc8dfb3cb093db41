#pragma once
// Our small stand-in for COM and OLE Automation: reference-counted objects that answer
// interface ids (GUIDs), dispatch by method name with variants, BSTR text, and the creation of an
// in-process server's object by ProgID through the registry file and dlopen.
//
// There are no apartments and no marshalling: every call is a plain direct call on the calling
// thread. AddRef and Release may come from any thread. What else an object accepts from which
// thread is the object's own rule (the service object takes its methods on one thread, and calls
// its control object back on that same thread). The loading functions at the end of this header
// may be called from any thread; they serialise on one process-wide lock.
//
// Method and parameter names, ProgIDs and the texts of string parameters are CP932 on our side and
// UTF-16 inside a BSTR, as the original's 8-bit build converted them at the boundary.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Result codes. Negative values are failures.
using HRESULT = int32_t;

constexpr HRESULT MakeResult(uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeResult(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeResult(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeResult(0x80020009u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeResult(0x8002000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeResult(0x80040201u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeResult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeResult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeResult(0x800401F9u);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// ---------------------------------------------------------------------------------------------
// Interface and class ids.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend constexpr bool operator==(const Guid&, const Guid&) = default;

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either letter case, braces required.
  static constexpr std::optional<Guid> Parse(std::string_view text);
  // The same form with upper-case digits.
  std::string ToString() const;
};

// ---------------------------------------------------------------------------------------------
// Parsing GUIDs at compile time.

namespace com_detail {

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on a non-digit.
constexpr bool ReadHex(std::string_view text, size_t pos, size_t digits, uint32_t* out) {
  uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = HexValue(text[pos + i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  *out = value;
  return true;
}

}  // namespace com_detail

constexpr std::optional<Guid> Guid::Parse(std::string_view text) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return std::nullopt;
  for (size_t dash : {9u, 14u, 19u, 24u}) {
    if (text[dash] != '-') return std::nullopt;
  }
  Guid g;
  uint32_t v = 0;
  if (!com_detail::ReadHex(text, 1, 8, &g.data1)) return std::nullopt;
  if (!com_detail::ReadHex(text, 10, 4, &v)) return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!com_detail::ReadHex(text, 15, 4, &v)) return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!com_detail::ReadHex(text, kBytePos[i], 2, &v)) return std::nullopt;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

// A GUID written in the source; a malformed text does not compile.
consteval Guid GuidLiteral(const char* text) {
  const std::optional<Guid> g = Guid::Parse(text);
  if (!g) throw "malformed GUID literal";
  return *g;
}

// ---------------------------------------------------------------------------------------------
// BSTR: UTF-16 text in one malloc'ed block after a 32-bit byte count, NUL-terminated. A null BSTR
// is the empty text. Allocation and release are plain malloc and free, so a BSTR made by one
// library may be freed by another (each links its own copy of this code).
using BSTR = char16_t*;

// Nullptr only when memory runs out.
BSTR AllocBstr(std::u16string_view text);
BSTR AllocBstrFromCp932(std::string_view cp932);
void FreeBstr(BSTR bstr);                   // null is fine
uint32_t BstrLength(const char16_t* bstr);  // in UTF-16 units; 0 for null
std::u16string_view BstrView(const char16_t* bstr);
std::string BstrToCp932(const char16_t* bstr);  // what CP932 lacks becomes '?'

// Owns one BSTR (or none). Copies are deep.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : bstr_(AllocBstr(text)) {}
  static Bstr FromCp932(std::string_view cp932) { return Adopt(AllocBstrFromCp932(cp932)); }
  static Bstr Adopt(BSTR bstr);
  Bstr(const Bstr& other) : bstr_(other.bstr_ ? AllocBstr(other.View()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept;
  ~Bstr() { FreeBstr(bstr_); }

  BSTR Get() const { return bstr_; }
  // Frees the text and hands out the slot for a callee to fill ("string out").
  BSTR* Out();
  // The slot itself, text kept, for an in/out argument (Variant::BstrRef): the callee may free
  // the text and store another.
  BSTR* InOut() { return &bstr_; }
  BSTR Detach() { return std::exchange(bstr_, nullptr); }
  void Reset(BSTR adopt = nullptr);
  uint32_t Length() const { return BstrLength(bstr_); }
  std::u16string_view View() const { return BstrView(bstr_); }
  std::string ToCp932() const { return BstrToCp932(bstr_); }

 private:
  BSTR bstr_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Interfaces. Each names its id in kIid.
class IUnknown {
 public:
  static constexpr Guid kIid = GuidLiteral("{00000000-0000-0000-C000-000000000046}");
  // On success *out holds an added reference; on failure *out is null (E_NOINTERFACE).
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  // Both return the new count; the object deletes itself when Release brings it to 0.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

using DispId = int32_t;
inline constexpr DispId kDispIdUnknown = -1;
// Locale arguments are taken and ignored; names compare without regard to ASCII letter case.
inline constexpr uint32_t kLocaleSystemDefault = 0x0800;

// Flags of Invoke.
inline constexpr uint16_t kDispatchMethod = 1;
inline constexpr uint16_t kDispatchPropertyGet = 2;
inline constexpr uint16_t kDispatchPropertyPut = 4;

class Variant;

class IDispatch : public IUnknown {
 public:
  static constexpr Guid kIid = GuidLiteral("{00020400-0000-0000-C000-000000000046}");
  // names[0] is a member name (NUL-terminated UTF-16); names after it would be parameter names,
  // which are not supported: their ids become kDispIdUnknown and the call gives
  // DISP_E_UNKNOWNNAME. An unknown member name also gives DISP_E_UNKNOWNNAME, its id
  // kDispIdUnknown.
  virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, uint32_t locale,
                                DispId* ids) = 0;
  // Calls member `id`. args are in the order of the parameter list (args[0] is the first
  // parameter); by-reference variants let the callee write back. result may be null; otherwise on
  // success it receives the return value (empty for none), and on failure it is left as it was. On
  // DISP_E_TYPEMISMATCH, *arg_error (if given) receives the index of the failing argument. Other
  // failures: DISP_E_MEMBERNOTFOUND (unknown id, or flags without kDispatchMethod),
  // DISP_E_BADPARAMCOUNT, DISP_E_EXCEPTION (the method threw).
  virtual HRESULT Invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result,
                         uint32_t* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr Guid kIid = GuidLiteral("{00000001-0000-0000-C000-000000000046}");
  // outer must be null (CLASS_E_NOAGGREGATION otherwise).
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  // Keeps the server's library loaded while locked (counted).
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// ---------------------------------------------------------------------------------------------
// Holds one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own (AddRef).
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over a reference that the caller owned.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // Releases what is held and hands out the slot for an out-parameter.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // QueryInterface for U::kIid.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, out->PutVoid());
  }

 private:
  T* p_ = nullptr;
};

// Reference counting and QueryInterface for an object that implements Interface (and, through
// it, IUnknown). It starts with one reference, owned by whoever made it, and deletes itself when
// the last one is released. AnswersInterface adds further ids that the same pointer answers.
template <class Interface>
class RefCounted : public Interface {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IUnknown::kIid || iid == Interface::kIid || AnswersInterface(iid)) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;
  virtual bool AnswersInterface(const Guid& /*iid*/) const { return false; }

 private:
  std::atomic<uint32_t> refs_{1};
};

// ---------------------------------------------------------------------------------------------
// Variants: the argument and result values of Invoke.
using VarType = uint16_t;
inline constexpr VarType kVtEmpty = 0;
inline constexpr VarType kVtI4 = 3;  // long, 32 bits
inline constexpr VarType kVtBstr = 8;
inline constexpr VarType kVtDispatch = 9;
inline constexpr VarType kVtBool = 11;  // VariantBool
inline constexpr VarType kVtByRef = 0x4000;

// The BOOL of a variant: true is -1 (all bits set), false 0; any non-zero value reads as true.
using VariantBool = int16_t;
inline constexpr VariantBool kVariantTrue = -1;
inline constexpr VariantBool kVariantFalse = 0;

// A value variant owns what it holds (a BSTR, or a reference on an IDispatch); copies are deep
// (a new BSTR, an added reference). A by-reference variant points at storage of its maker and
// owns nothing; a copy points at the same storage.
class Variant {
 public:
  Variant() = default;
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(); }

  static Variant Long(int32_t value);
  static Variant Bool(bool value);
  static Variant String(std::u16string_view text);
  static Variant Text(std::string_view cp932);  // converted to a BSTR
  static Variant AdoptBstr(BSTR bstr);          // takes ownership
  static Variant Dispatch(IDispatch* object);   // adds a reference; null is allowed
  static Variant LongRef(int32_t* target);
  static Variant BoolRef(VariantBool* target);
  static Variant BstrRef(BSTR* target);  // the callee may free *target and store a new BSTR

  VarType Type() const { return vt_; }
  bool IsEmpty() const { return vt_ == kVtEmpty; }
  // Frees what a value variant owns and makes it empty.
  void Clear();

  // Reads a value variant or a by-reference one of the same kind; false for another kind.
  bool ToLong(int32_t* out) const;
  bool ToBool(bool* out) const;
  bool ToUtf16(std::u16string* out) const;
  bool ToCp932(std::string* out) const;

  // The raw contents; null (or 0) when the variant is of another kind.
  BSTR BstrValue() const { return vt_ == kVtBstr ? u_.bstr : nullptr; }
  IDispatch* DispatchValue() const { return vt_ == kVtDispatch ? u_.dispatch : nullptr; }
  int32_t* LongTarget() const { return vt_ == (kVtI4 | kVtByRef) ? u_.long_ref : nullptr; }
  VariantBool* BoolTarget() const { return vt_ == (kVtBool | kVtByRef) ? u_.bool_ref : nullptr; }
  BSTR* BstrTarget() const { return vt_ == (kVtBstr | kVtByRef) ? u_.bstr_ref : nullptr; }

 private:
  union Value {
    int32_t long_value;
    VariantBool bool_value;
    BSTR bstr;
    IDispatch* dispatch;
    int32_t* long_ref;
    VariantBool* bool_ref;
    BSTR* bstr_ref;
  };

  void CopyFrom(const Variant& other);

  VarType vt_ = kVtEmpty;
  Value u_{};
};

// ---------------------------------------------------------------------------------------------
// Calling an IDispatch by name.

// The id of one member name (CP932, converted to UTF-16 for the lookup).
HRESULT GetDispatchId(IDispatch* target, std::string_view name, DispId* id);
// A method call; result may be null.
HRESULT InvokeMethod(IDispatch* target, DispId id, std::span<Variant> args,
                     Variant* result = nullptr);
// GetDispatchId and InvokeMethod in one.
HRESULT InvokeByName(IDispatch* target, std::string_view name, std::span<Variant> args,
                     Variant* result = nullptr);

// ---------------------------------------------------------------------------------------------
// Creating objects of in-process servers registered in the registry file (the default one: the
// file that $OSTREL_REGISTRY names, else the user's). Keys read:
//   HKEY_CLASSES_ROOT\<ProgID>\CLSID                    default value "{CLSID}"
//   HKEY_CLASSES_ROOT\CLSID\{CLSID}\InprocServer32      default value: the library's path, as
//                                                       CP932 text (its UTF-8 form is loaded)
// A library is loaded once (dlopen RTLD_NOW | RTLD_LOCAL) and stays loaded until
// FreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK.

// CO_E_CLASSSTRING when the ProgID has no CLSID, its text is not a GUID, or the ProgID is empty
// or holds a backslash.
HRESULT ClsidFromProgId(std::string_view prog_id, Guid* clsid);
// REGDB_E_CLASSNOTREG when the CLSID has no library path; CO_E_DLLNOTFOUND when the library
// cannot be loaded; CO_E_ERRORINDLL when it lacks DllGetClassObject; else what the library's
// factory answers (CLASS_E_CLASSNOTAVAILABLE for a class it does not make, E_NOINTERFACE).
HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out);
// ClsidFromProgId and CreateInstance for the object's IDispatch.
HRESULT CreateObjectByProgId(std::string_view prog_id, ComPtr<IDispatch>* out);

// Unloads every loaded server library whose DllCanUnloadNow answers S_OK. Call it only when no
// other thread may still be inside an object of those libraries (a Release that is returning).
void FreeUnusedLibraries();
// The number of server libraries loaded by CreateInstance and not yet unloaded.
size_t LoadedServerLibraryCount();

// Loads a library, calls its DllRegisterServer (or DllUnregisterServer) and unloads it again.
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL as above; else the library's answer.
HRESULT RegisterServerLibrary(const std::string& path);
HRESULT UnregisterServerLibrary(const std::string& path);

}  // namespace platform
