/*
 * Guards typed values against integers that do not fit a signed 32-bit int, raising WideInteger
 * instead of letting them be converted. A value is checked itself and, if it is a list-like
 * sequence, so are its direct items.
 */
#include <climits>
#include <stdexcept>
#include <string>

#include "py_common.h"

namespace korvan::zelt_py {

namespace {

bool IsInteger(py::handle value) {
  // Integers of other kinds (numpy's, for one) count through __index__;
  // floats never do.
  return PyLong_Check(value.ptr()) || (PyIndex_Check(value.ptr()) && !PyFloat_Check(value.ptr()));
}

void RefuseIfWide(py::handle value) {
  if (!IsInteger(value)) {
    return;
  }
  // PyNumber_Index returns a new reference, so it is stolen, not borrowed. It gives null with a
  // Python error set when __index__ raises, and that error is passed on.
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) {
    throw py::error_already_set();
  }
  int overflow = 0;
  // Beyond long long, v is -1 and only overflow tells, so both are tested: 2147483647 passes,
  // 2147483648 fails the range test, 2**70 sets overflow.
  const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow == 0 && v >= INT_MIN && v <= INT_MAX) {
    return;
  }
  throw WideInteger("Integer [" + py::repr(number).cast<std::string>() +
                    "] of a typed value is outside the signed 32-bit range");
}

} // namespace

void RefuseWideIntegers(py::handle src) {
  RefuseIfWide(src);
  // Text and bytes are sequences too, but hold no typed items to check.
  if (PyUnicode_Check(src.ptr()) || PyBytes_Check(src.ptr()) || !PySequence_Check(src.ptr())) {
    return;
  }
  for (py::handle item : py::reinterpret_borrow<py::sequence>(src)) {
    RefuseIfWide(item);
  }
}

} // namespace korvan::zelt_py
