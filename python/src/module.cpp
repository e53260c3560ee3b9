// The extension module kelv._kelv: the functions of the Python module `kelv` over the same
// library the command line and the C++ API run. The text calls (format, compress, to_json,
// from_json, check) work on the caller's bytes, which an immutable str or bytes keeps, and
// release the GIL while they run; loads makes Python objects as it reads, and so holds it;
// dumps holds it while it walks the objects and releases it for the conversion.
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>

#include "input_text.h"
#include "kelv/kelv.h"
#include "notation/conversions.h"
#include "python_api.h"
#include "python_builder.h"
#include "python_values.h"

namespace kelv::python {

ModuleTypes& module_types() {
  static ModuleTypes types;
  return types;
}

PyObject* raise_kelv_error(std::string_view name, std::optional<std::uint32_t> line, std::optional<std::uint32_t> column,
                           std::string_view detail) {
  PyObject* error = PyObject_CallFunction(module_types().error, "s#NNs#", name.data(), static_cast<Py_ssize_t>(name.size()),
                                          line ? PyLong_FromUnsignedLong(*line) : Py_NewRef(Py_None),
                                          column ? PyLong_FromUnsignedLong(*column) : Py_NewRef(Py_None),
                                          detail.data(), static_cast<Py_ssize_t>(detail.size()));
  if (error == nullptr) return nullptr;
  PyErr_SetObject(module_types().error, error);
  Py_DECREF(error);
  return nullptr;
}

namespace {

// The bytes of a text argument: a str as UTF-8, bytes as they are. Valid while the
// argument lives; an immutable object, so they stay as they are without the GIL.
bool text_argument(PyObject* argument, std::string_view& text) {
  if (PyUnicode_Check(argument)) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(argument, &size);
    if (bytes == nullptr) return false;
    text = {bytes, static_cast<std::size_t>(size)};
  } else if (PyBytes_Check(argument)) {
    text = {PyBytes_AS_STRING(argument), static_cast<std::size_t>(PyBytes_GET_SIZE(argument))};
  } else {
    PyErr_Format(PyExc_TypeError, "a Kelv or JSON text is str or bytes, not %s", Py_TYPE(argument)->tp_name);
    return false;
  }
  if (text.size() > kMaxTextSize) {
    raise_kelv_error("StreamTooLong");
    return false;
  }
  return true;
}

// A result's text as str; bytes that are no UTF-8 (kept by format and compress from bytes
// given) as lone surrogates, so that .encode("utf-8", "surrogateescape") gives them back.
PyObject* text_object(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

PyObject* raise_failure(const Failure& failure) {
  if (failure.where) return raise_kelv_error(failure.name, failure.where->line, failure.where->column);
  return raise_kelv_error(failure.name);
}

bool warn_round_trip(const std::string& words) {
  return PyErr_WarnEx(module_types().warning, words.c_str(), 1) == 0;  // at the caller's line
}

template <TextResult (*Operation)(std::string_view)>
PyObject* text_call(PyObject*, PyObject* argument) {
  std::string_view text;
  if (!text_argument(argument, text)) return nullptr;
  std::optional<TextResult> result;
  Py_BEGIN_ALLOW_THREADS
  result.emplace(Operation(text));
  Py_END_ALLOW_THREADS
  if (!result->ok()) return raise_failure(result->failure());
  if (result->warning() && !warn_round_trip(*result->warning())) return nullptr;
  return text_object(result->text());
}

PyObject* diagnostic_object(const Diagnostic& diagnostic) {
  return PyObject_CallFunction(module_types().diagnostic, "IIIIis#s#", diagnostic.start.line, diagnostic.start.column,
                               diagnostic.end.line, diagnostic.end.column, static_cast<int>(diagnostic.severity),
                               diagnostic.message.data(), static_cast<Py_ssize_t>(diagnostic.message.size()),
                               diagnostic.code.data(), static_cast<Py_ssize_t>(diagnostic.code.size()));
}

PyObject* check_call(PyObject*, PyObject* argument) {
  std::string_view text;
  if (!text_argument(argument, text)) return nullptr;
  std::optional<CheckResult> result;
  Py_BEGIN_ALLOW_THREADS
  result.emplace(check(text));
  Py_END_ALLOW_THREADS
  if (!result->ok()) return raise_failure(result->failure());
  const auto& diagnostics = result->diagnostics();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(diagnostics.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    PyObject* each = diagnostic_object(diagnostics[i]);
    if (each == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), each);
  }
  return list;
}

PyObject* loads_call(PyObject*, PyObject* argument) {
  std::string_view text;
  if (!text_argument(argument, text)) return nullptr;
  text.remove_prefix(byte_order_mark_of(text).size());
  return load_text(text);
}

// The Kelv text of a walked value, made without the GIL; with `compact` on one line. Throws
// nothing, since it runs between the GIL's release and its taking back.
Result<std::pmr::string> convert_walked(const WalkedValue& walked, bool compact, UnfitValues& unfit) noexcept {
  try {
    std::pmr::memory_resource* memory = std::pmr::new_delete_resource();
    auto kelv = from_json(walked.root(), walked.size_hint(), memory, &unfit);
    if (!kelv.ok() || !compact) return kelv;
    return compress(*kelv, memory);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// The same for a top-level list or tuple, walked item by item as the conversion asks, with
// the GIL held: the walk reads the Python objects throughout.
Result<std::pmr::string> convert_list(PyObject* list, bool compact, UnfitValues& unfit) {
  std::pmr::memory_resource* memory = std::pmr::new_delete_resource();
  ListElements elements(list);
  Py_ssize_t size = PyList_Check(list) ? PyList_GET_SIZE(list) : PyTuple_GET_SIZE(list);
  auto kelv = from_json(elements, static_cast<std::size_t>(size) * 64 + 4096, memory, &unfit);
  if (!kelv.ok() || !compact) return kelv;
  std::string_view text = *kelv;
  Result<std::pmr::string> compact_text = Error::OutOfMemory;
  Py_BEGIN_ALLOW_THREADS
  compact_text = compress(text, memory);  // catches std::bad_alloc itself
  Py_END_ALLOW_THREADS
  return compact_text;
}

PyObject* dumps_call(PyObject*, PyObject* const* arguments, Py_ssize_t count, PyObject* names) {
  if (count != 1) {
    PyErr_Format(PyExc_TypeError, "dumps() takes 1 positional argument (%zd given)", count);
    return nullptr;
  }
  PyObject* value = arguments[0];
  int compact = 0;
  Py_ssize_t keywords = names != nullptr ? PyTuple_GET_SIZE(names) : 0;
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    PyObject* name = PyTuple_GET_ITEM(names, i);
    if (PyUnicode_CompareWithASCIIString(name, "compact") != 0) {
      PyErr_Format(PyExc_TypeError, "dumps() got an unexpected keyword argument '%U'", name);
      return nullptr;
    }
    compact = PyObject_IsTrue(arguments[count + i]);
    if (compact < 0) return nullptr;
  }
  UnfitValues unfit;
  std::optional<Result<std::pmr::string>> kelv;
  try {
    if (PyList_Check(value) || PyTuple_Check(value)) {
      kelv.emplace(convert_list(value, compact != 0, unfit));
    } else {
      WalkedValue walked;
      if (!walked.walk(value)) return nullptr;
      Py_BEGIN_ALLOW_THREADS
      kelv.emplace(convert_walked(walked, compact != 0, unfit));
      Py_END_ALLOW_THREADS
      walked.release();
    }
  } catch (const std::bad_alloc&) {
    kelv.emplace(Error::OutOfMemory);
  }
  if (!kelv->ok()) {
    if (PyErr_Occurred()) return nullptr;
    return raise_kelv_error(error_name(kelv->error()));
  }
  if (unfit.count > 0 && !warn_round_trip(unfit_warning(unfit))) return nullptr;
  return text_object(**kelv);
}

PyObject* set_types(PyObject*, PyObject* arguments) {
  ModuleTypes& types = module_types();
  if (!PyArg_ParseTuple(arguments, "OOO", &types.error, &types.warning, &types.diagnostic)) return nullptr;
  Py_INCREF(types.error);
  Py_INCREF(types.warning);
  Py_INCREF(types.diagnostic);
  Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"dumps", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&dumps_call)), METH_FASTCALL | METH_KEYWORDS,
     "dumps(value, *, compact=False) -> str"},
    {"loads", &loads_call, METH_O, "loads(text) -> value"},
    {"format", &text_call<&kelv::format>, METH_O, "format(text) -> str"},
    {"compress", &text_call<&kelv::compress>, METH_O, "compress(text) -> str"},
    {"to_json", &text_call<&kelv::to_json>, METH_O, "to_json(text) -> str"},
    {"from_json", &text_call<&kelv::from_json>, METH_O, "from_json(json) -> str"},
    {"check", &check_call, METH_O, "check(text) -> list[Diagnostic]"},
    {"_set_types", &set_types, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_kelv", "The engine of the kelv module.", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace kelv::python

PyMODINIT_FUNC PyInit__kelv() {
  PyObject* module = PyModule_Create(&kelv::python::kModule);
  if (module == nullptr) return nullptr;
  std::string_view version = kelv::version();
  if (PyModule_AddObject(module, "__version__",
                         PyUnicode_FromStringAndSize(version.data(), static_cast<Py_ssize_t>(version.size()))) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
