// What the module's parts share: the Python types made in kelv/__init__.py (the error, the
// warning, the diagnostic) and the raising of a KelvError from the engine's error name.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelv::python {

// Set once by kelv/__init__.py through _kelv._set_types; strong references kept for good.
struct ModuleTypes {
  PyObject* error = nullptr;       // kelv.KelvError
  PyObject* warning = nullptr;     // kelv.RoundTripWarning
  PyObject* diagnostic = nullptr;  // kelv.Diagnostic
};
ModuleTypes& module_types();

// Raises kelv.KelvError(name, line, column, detail); returns nullptr for the caller to return.
PyObject* raise_kelv_error(std::string_view name, std::optional<std::uint32_t> line = std::nullopt,
                           std::optional<std::uint32_t> column = std::nullopt, std::string_view detail = {});

}  // namespace kelv::python
