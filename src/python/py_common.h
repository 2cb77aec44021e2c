#pragma once

// Every binding unit includes this header first, so that all of them see the
// same converters (the typed-value converter below replaces the standard one).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "korvan/zelt/data.h"

namespace korvan::zelt_py {

namespace py = pybind11;

// Raises OverflowError when `src`, or an item of it when it is a sequence, is a
// Python integer outside the signed 32-bit range. The standard variant rule
// would otherwise turn such an integer into the double alternative, and the
// controller would get a rounded number.
void RefuseWideIntegers(py::handle src);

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

} // namespace pybind11::detail
