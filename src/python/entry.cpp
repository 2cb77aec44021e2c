// The module's entry point, written out rather than generated so that its
// version comparison is a plain function the tests can reach.

#include <exception>

#include "bindings.h"
#include "version_check.h"

namespace {

constexpr const char* kCompiledFor =
    PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

pybind11::module_::module_def module_definition;

} // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_korvanzelt();

extern "C" PYBIND11_EXPORT PyObject* PyInit_korvanzelt() {
  const char* running = Py_GetVersion();
  if (!korvan::zelt_py::InterpreterVersionMatches(kCompiledFor, running)) {
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, but the "
                 "interpreter version is incompatible: %s.",
                 kCompiledFor, running);
    return nullptr;
  }
  pybind11::detail::get_internals();
  pybind11::module_ m;
  try {
    m = pybind11::module_::create_extension_module("korvanzelt", nullptr, &module_definition);
  } catch (pybind11::error_already_set& e) {
    e.restore();
    return nullptr;
  } catch (const std::exception& e) {
    pybind11::set_error(PyExc_ImportError, e.what());
    return nullptr;
  }
  // The module holds two references here: ours and the one handed to the
  // interpreter on success. On failure both go, so the half-built module is freed.
  try {
    korvan::zelt_py::bind_module(m);
    return m.ptr();
  } catch (pybind11::error_already_set& e) {
    m.dec_ref();
    m = pybind11::module_();
    pybind11::raise_from(e, PyExc_ImportError, "initialization failed");
  } catch (const std::exception& e) {
    m.dec_ref();
    m = pybind11::module_();
    pybind11::set_error(PyExc_ImportError, e.what());
  }
  return nullptr;
}
