#pragma once

// Every binding unit includes this header first, so that all of them see the
// same converters (the typed-value converter below replaces the standard one).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "korvan/zelt/data.h"

namespace korvan::zelt_py {

namespace py = pybind11;

// Thrown for a Python integer outside the signed 32-bit range in a typed
// value; the argument that holds it (OperationArg) puts the operation's
// prefix before the text.
class WideInteger : public std::overflow_error {
public:
  using std::overflow_error::overflow_error;
};

// Throws WideInteger when `src`, or an item of it when it is a sequence, is a
// Python integer outside the signed 32-bit range. The standard variant rule
// would otherwise turn such an integer into the double alternative, and the
// controller would get a rounded number.
void RefuseWideIntegers(py::handle src);

// An argument of type T converted as T is, whose wide integers raise
// OverflowError beginning with `Where` (the operation's prefix) like every
// other error of that operation.
template <typename T, const char* Where>
struct OperationArg {
  T value;
};

inline constexpr char kPrimitiveArgsWhere[] = "[korvan::zelt::PrimitiveArgs] ";
inline constexpr char kSetGlobalVariablesWhere[] = "[korvan::zelt::Robot::SetGlobalVariables] ";

// Registers the fixed "<struct korvan::zelt::NAME>" text as __repr__.
template <typename Class>
void DefStructRepr(Class& cls, const char* native_name) {
  cls.def("__repr__", [text = std::string("<struct korvan::zelt::") + native_name +
                              ">"](const typename Class::type&) { return text; });
}

} // namespace korvan::zelt_py

namespace pybind11::detail {

template <>
struct type_caster<korvan::zelt::DataValue> : variant_caster<korvan::zelt::DataValue> {
  bool load(handle src, bool convert) {
    korvan::zelt_py::RefuseWideIntegers(src);
    return variant_caster<korvan::zelt::DataValue>::load(src, convert);
  }
};

template <typename T, const char* Where>
struct type_caster<korvan::zelt_py::OperationArg<T, Where>> {
  using Arg = korvan::zelt_py::OperationArg<T, Where>;
  PYBIND11_TYPE_CASTER(Arg, make_caster<T>::name);

  bool load(handle src, bool convert) {
    make_caster<T> inner;
    try {
      if (!inner.load(src, convert)) {
        return false;
      }
    } catch (const korvan::zelt_py::WideInteger& e) {
      throw std::overflow_error(Where + std::string(e.what()));
    }
    value.value = cast_op<T&&>(std::move(inner));
    return true;
  }
};

} // namespace pybind11::detail
