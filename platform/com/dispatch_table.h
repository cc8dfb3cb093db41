#pragma once
// Binding method names to member functions, so that a class answers IDispatch by name.
//
//   class Sink : public platform::DispatchObject<Sink> {
//    public:
//     static const platform::DispatchTable<Sink>& DispatchMap() {
//       static const auto table = platform::DispatchTable<Sink>()
//                                     .Method("SOData", &Sink::SOData)
//                                     .Method("SODirectIO", &Sink::SODirectIO);
//       return table;
//     }
//     void SOData(int32_t status);
//     void SODirectIO(int32_t number, int32_t* data, std::string* text);
//   };
//
// Ids are 1, 2, ... in the order of binding; names compare without regard to ASCII letter case.
// Parameter types and the variants they take (a by-reference variant of the same kind is also
// taken for a value parameter):
//   int32_t                 kVtI4
//   bool                    kVtBool
//   std::string             kVtBstr, converted to CP932 (also const std::string&)
//   std::u16string          kVtBstr as it is
//   IDispatch*              kVtDispatch (borrowed for the call; AddRef to keep it)
//   int32_t*                kVtI4 | kVtByRef, the caller's own storage
//   bool*                   kVtBool | kVtByRef, written back when the method returns
//   std::string*            kVtBstr | kVtByRef in CP932; written back as a new BSTR (the old one
//                           freed) only when the method changed the text
//   BSTR*                   kVtBstr | kVtByRef, the caller's own slot
// Results: void (empty), int32_t, bool, std::string (CP932, returned as a BSTR), std::u16string.
// A method that throws gives DISP_E_EXCEPTION; by-reference arguments are then left untouched.
//
// A table is built once and only read afterwards: any thread may use it. The object's methods
// run on the thread that calls Invoke.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/text/text.h"

namespace platform {

namespace com_detail {

bool NameEqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

template <class P>
struct Param;

template <>
struct Param<int32_t> {
  int32_t value = 0;
  bool Load(const Variant& v) { return v.ToLong(&value); }
  int32_t Get() { return value; }
  void Store() {}
};

template <>
struct Param<bool> {
  bool value = false;
  bool Load(const Variant& v) { return v.ToBool(&value); }
  bool Get() { return value; }
  void Store() {}
};

template <>
struct Param<std::string> {
  std::string value;
  bool Load(const Variant& v) { return v.ToCp932(&value); }
  std::string& Get() { return value; }
  void Store() {}
};

template <>
struct Param<std::u16string> {
  std::u16string value;
  bool Load(const Variant& v) { return v.ToUtf16(&value); }
  std::u16string& Get() { return value; }
  void Store() {}
};

template <>
struct Param<IDispatch*> {
  IDispatch* value = nullptr;
  bool Load(const Variant& v) {
    value = v.DispatchValue();
    return v.Type() == kVtDispatch;
  }
  IDispatch* Get() { return value; }
  void Store() {}
};

template <>
struct Param<int32_t*> {
  int32_t* target = nullptr;
  bool Load(const Variant& v) { return (target = v.LongTarget()) != nullptr; }
  int32_t* Get() { return target; }
  void Store() {}
};

template <>
struct Param<bool*> {
  VariantBool* target = nullptr;
  bool value = false;
  bool Load(const Variant& v) {
    if ((target = v.BoolTarget()) == nullptr) return false;
    value = *target != 0;
    return true;
  }
  bool* Get() { return &value; }
  void Store() { *target = value ? kVariantTrue : kVariantFalse; }
};

template <>
struct Param<std::string*> {
  BSTR* target = nullptr;
  std::string value;
  std::string original;
  bool Load(const Variant& v) {
    if ((target = v.BstrTarget()) == nullptr) return false;
    value = original = BstrToCp932(*target);
    return true;
  }
  std::string* Get() { return &value; }
  void Store() {
    if (value == original) return;
    FreeBstr(*target);
    *target = AllocBstrFromCp932(value);
  }
};

template <>
struct Param<BSTR*> {
  BSTR* target = nullptr;
  bool Load(const Variant& v) { return (target = v.BstrTarget()) != nullptr; }
  BSTR* Get() { return target; }
  void Store() {}
};

template <class R>
void PutResult(R&& value, Variant* result) {
  using T = std::remove_cvref_t<R>;
  if (result == nullptr) return;
  if constexpr (std::is_same_v<T, int32_t>) {
    *result = Variant::Long(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    *result = Variant::Bool(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    *result = Variant::Text(value);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    *result = Variant::String(value);
  } else {
    static_assert(sizeof(T) == 0, "unsupported result type of a dispatch method");
  }
}

// Loads every argument into its parameter holder; stops at the first that does not fit.
template <class Tuple, size_t... I>
HRESULT LoadParams(Tuple& params, std::span<Variant> args, uint32_t* arg_error,
                   std::index_sequence<I...>) {
  HRESULT hr = S_OK;
  auto load = [&](auto& param, size_t index) {
    if (hr != S_OK || param.Load(args[index])) return;
    hr = DISP_E_TYPEMISMATCH;
    if (arg_error != nullptr) *arg_error = static_cast<uint32_t>(index);
  };
  (void)load;  // unused by a method without parameters
  (load(std::get<I>(params), I), ...);
  return hr;
}

template <class Object, class Fn, class R, class... Args>
HRESULT CallBound(Object* object, Fn fn, std::span<Variant> args, Variant* result,
                  uint32_t* arg_error) {
  if (args.size() != sizeof...(Args)) return DISP_E_BADPARAMCOUNT;
  std::tuple<Param<std::remove_cvref_t<Args>>...> params;
  const HRESULT hr = LoadParams(params, args, arg_error, std::index_sequence_for<Args...>{});
  if (hr != S_OK) return hr;
  try {
    auto call = [&](auto&... p) -> decltype(auto) { return (object->*fn)(p.Get()...); };
    if constexpr (std::is_void_v<R>) {
      std::apply(call, params);
      if (result != nullptr) result->Clear();
    } else {
      PutResult(std::apply(call, params), result);
    }
  } catch (...) {
    return DISP_E_EXCEPTION;
  }
  std::apply([](auto&... p) { (p.Store(), ...); }, params);
  return S_OK;
}

}  // namespace com_detail

template <class T>
class DispatchTable {
 public:
  // Binds the next id to `name` (CP932) and a member function.
  template <class R, class... Args>
  DispatchTable& Method(std::string_view name, R (T::*fn)(Args...)) {
    return Add(name, [fn](T* object, std::span<Variant> args, Variant* result, uint32_t* err) {
      return com_detail::CallBound<T, decltype(fn), R, Args...>(object, fn, args, result, err);
    });
  }
  template <class R, class... Args>
  DispatchTable& Method(std::string_view name, R (T::*fn)(Args...) const) {
    return Add(name, [fn](T* object, std::span<Variant> args, Variant* result, uint32_t* err) {
      return com_detail::CallBound<T, decltype(fn), R, Args...>(object, fn, args, result, err);
    });
  }

  size_t Size() const { return entries_.size(); }

  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DispId* ids) const {
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    for (uint32_t i = 1; i < count; ++i) ids[i] = kDispIdUnknown;
    ids[0] = Find(names[0] ? std::u16string_view(names[0]) : std::u16string_view());
    return (ids[0] == kDispIdUnknown || count > 1) ? DISP_E_UNKNOWNNAME : S_OK;
  }

  HRESULT Invoke(T* object, DispId id, uint16_t flags, std::span<Variant> args, Variant* result,
                 uint32_t* arg_error) const {
    if (id < 1 || static_cast<size_t>(id) > entries_.size()) return DISP_E_MEMBERNOTFOUND;
    if ((flags & kDispatchMethod) == 0) return DISP_E_MEMBERNOTFOUND;
    return entries_[static_cast<size_t>(id) - 1].call(object, args, result, arg_error);
  }

 private:
  using Call = std::function<HRESULT(T*, std::span<Variant>, Variant*, uint32_t*)>;
  struct Entry {
    std::u16string name;
    Call call;
  };

  DispatchTable& Add(std::string_view name, Call call) {
    entries_.push_back(Entry{Cp932ToUtf16(name), std::move(call)});
    return *this;
  }

  DispId Find(std::u16string_view name) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (com_detail::NameEqualsIgnoringCase(entries_[i].name, name)) {
        return static_cast<DispId>(i + 1);
      }
    }
    return kDispIdUnknown;
  }

  std::vector<Entry> entries_;
};

// IDispatch through T's table: T derives from DispatchObject<T> and provides
//   static const DispatchTable<T>& DispatchMap();
// Reference counting and QueryInterface come from RefCounted (IUnknown, IDispatch, and what T's
// AnswersInterface adds).
template <class T>
class DispatchObject : public RefCounted<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, uint32_t /*locale*/,
                        DispId* ids) override {
    return T::DispatchMap().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result,
                 uint32_t* arg_error) override {
    return T::DispatchMap().Invoke(static_cast<T*>(this), id, flags, args, result, arg_error);
  }

 protected:
  DispatchObject() = default;
};

}  // namespace platform
