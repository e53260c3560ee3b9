// The Python objects of kelv.loads. The converter tells which values, keys, lists and
// objects the JSON holds, and the builder makes them as it is told. Keys are made once per field of
// the header and shared by every object, as json.loads shares repeated keys. Scalars take
// the JSON writer's text where escapes or repaired bytes are involved, so that a string
// reads as the JSON text would give it; plain ASCII text, most of a data text, is taken
// directly.
#include "python_builder.h"

#include <cstring>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "base/output_buffer.h"
#include "base/utf8.h"
#include "json/json_writer.h"
#include "notation/conversions.h"
#include "notation/failure_place.h"
#include "notation/json_converter.h"
#include "notation/json_scalar.h"
#include "notation/parse_engine.h"
#include "notation/trim.h"

namespace kelv::python {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

std::uint32_t unit_at(std::string_view body, std::size_t at) {
  std::uint32_t unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) unit = unit * 16 + static_cast<std::uint32_t>(hex_value(body[i]));
  return unit;
}

// The str of a JSON string literal the JSON writer wrote (valid UTF-8, well-formed
// escapes), as json.loads reads it: a surrogate pair is one character, a lone surrogate
// stays one.
PyObject* string_of_literal(std::string_view literal, std::string& decoded) {
  std::string_view body = literal.substr(1, literal.size() - 2);
  if (body.find('\\') == std::string_view::npos) {
    return PyUnicode_DecodeUTF8(body.data(), static_cast<Py_ssize_t>(body.size()), nullptr);
  }
  decoded.clear();
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      decoded.push_back(body[i]);
      continue;
    }
    char escape = body[++i];
    switch (escape) {
      case 'b': decoded.push_back('\b'); break;
      case 'f': decoded.push_back('\f'); break;
      case 'n': decoded.push_back('\n'); break;
      case 'r': decoded.push_back('\r'); break;
      case 't': decoded.push_back('\t'); break;
      case 'u': {
        std::uint32_t unit = unit_at(body, i + 1);
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 6 < body.size() && body[i + 1] == '\\' && body[i + 2] == 'u') {
          std::uint32_t low = unit_at(body, i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        char bytes[4];  // a lone surrogate too, as "surrogatepass" reads it back
        decoded.append(bytes, utf8::encode(unit, bytes));
        break;
      }
      default: decoded.push_back(escape); break;  // " \ /
    }
  }
  return PyUnicode_DecodeUTF8(decoded.data(), static_cast<Py_ssize_t>(decoded.size()), "surrogatepass");
}

// What a text without control bytes, quotes and backslashes is: the JSON writer writes
// such text as it stands when it is valid UTF-8.
enum class Plainness { ascii, other, none };
Plainness plainness(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '"' || byte == '\\') return Plainness::none;
    ascii = ascii && byte < 0x80;
  }
  return ascii ? Plainness::ascii : Plainness::other;
}

PyObject* ascii_string(std::string_view text) {
  // The empty and one-character strings Python keeps once, as json.loads gives them.
  if (text.size() <= 1) return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  PyObject* string = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (string != nullptr) std::memcpy(PyUnicode_DATA(string), text.data(), text.size());
  return string;
}

PyObject* integer_of(std::string_view digits) {
  // Eighteen digits never overflow a 64-bit accumulator.
  std::string_view magnitude = digits.starts_with('-') ? digits.substr(1) : digits;
  if (magnitude.size() <= 18) {
    long long value = 0;
    for (char c : magnitude) value = value * 10 + (c - '0');
    return PyLong_FromLongLong(digits.size() != magnitude.size() ? -value : value);
  }
  std::string terminated(digits);
  return PyLong_FromString(terminated.c_str(), nullptr, 10);
}

PyObject* float_of(std::string_view number) {
  char buffer[64];
  std::string longer;
  const char* terminated = buffer;
  if (number.size() < sizeof buffer) {
    std::memcpy(buffer, number.data(), number.size());
    buffer[number.size()] = '\0';
  } else {
    longer.assign(number);
    terminated = longer.c_str();
  }
  double value = PyOS_string_to_double(terminated, nullptr, nullptr);
  if (value == -1.0 && PyErr_Occurred()) return nullptr;
  return PyFloat_FromDouble(value);
}

PyObject* new_reference(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// The converter's sink that builds Python objects. Each open list or dict is made when it
// opens and takes its values as they are finished, as json.loads fills its containers, so
// that nothing waits outside them.
class PythonBuilder {
 public:
  explicit PythonBuilder(std::pmr::memory_resource* scratch) : scratch_(scratch) {}
  PythonBuilder(const PythonBuilder&) = delete;
  PythonBuilder& operator=(const PythonBuilder&) = delete;
  ~PythonBuilder() {
    Py_XDECREF(document_);
    for (const Open& open : open_) {
      Py_DECREF(open.container);
      Py_XDECREF(open.key);
    }
    for (PyObject* key : keys_) Py_XDECREF(key);
  }

  bool failed() const { return failed_; }
  void before_value(const Token&, std::uint32_t) {}
  void scalar(const Token& token) { put(scalar_of(token)); }
  void null() { put(new_reference(Py_None)); }
  void empty_object() { put(PyDict_New()); }
  void open_list() { open(PyList_New(0)); }
  void open_object() { open(PyDict_New()); }
  void close_list() { close(); }
  void close_object() { close(); }
  void key(const HeaderTable& header, std::uint32_t field, bool) {
    PyObject* key = key_of(header, field);
    if (key == nullptr) {
      failed_ = true;
      return;
    }
    open_.back().key = key;
  }
  void next_item() {}
  void mark_first_object() {}
  // The first object, the document so far, becomes the first element of a list.
  void wrap_first_object() {
    PyObject* first = document_;
    document_ = nullptr;
    open(PyList_New(0));
    put(first);
  }

  // The document's value, handed over; nullptr if there is none.
  PyObject* take() {
    if (!open_.empty()) return nullptr;
    PyObject* value = document_;
    document_ = nullptr;
    return value;
  }

 private:
  struct Open {
    PyObject* container;    // a list or a dict, owned
    PyObject* key = nullptr;  // a dict's key waiting for its value, owned
  };

  void open(PyObject* container) {
    if (container == nullptr) {
      failed_ = true;
      return;
    }
    open_.push_back(Open{container});
  }

  void close() {
    PyObject* container = open_.back().container;
    open_.pop_back();
    put(container);
  }

  // A finished value into the innermost open container; takes its reference.
  void put(PyObject* value) {
    if (value == nullptr) {
      failed_ = true;
      return;
    }
    if (open_.empty()) {
      Py_XDECREF(document_);
      document_ = value;
      return;
    }
    Open& open = open_.back();
    int status = 0;
    if (open.key != nullptr) {
      status = PyDict_SetItem(open.container, open.key, value);
      Py_DECREF(open.key);
      open.key = nullptr;
    } else {
      status = PyList_Append(open.container, value);
    }
    Py_DECREF(value);
    if (status < 0) failed_ = true;
  }

  PyObject* key_of(const HeaderTable& header, std::uint32_t field) {
    if (keys_.size() < header.size()) keys_.resize(header.size(), nullptr);
    PyObject*& key = keys_[field];
    if (key == nullptr) {
      key = string_of_literal(header.key_literal(header[field]), decoded_);
      if (key == nullptr) return nullptr;
      PyUnicode_InternInPlace(&key);
    }
    return new_reference(key);
  }

  PyObject* scalar_of(const Token& token) {
    if (token.kind == TokenKind::string) {
      std::string_view body = token.text.substr(1, token.text.size() - 2);
      if (token.text.size() >= 2 && token.text.back() == '"') {
        if (PyObject* plain = plain_string(body)) return plain;
        if (PyErr_Occurred()) return nullptr;
      }
      return rendered_string(token.text, true);
    }
    switch (json_scalar(token)) {
      case JsonScalar::null: return new_reference(Py_None);
      case JsonScalar::boolean: return new_reference(trim_blanks(token.text)[0] == 't' ? Py_True : Py_False);
      case JsonScalar::integer: return integer_of(trim_blanks(token.text));
      case JsonScalar::number: return float_of(trim_blanks(token.text));
      case JsonScalar::string: break;
    }
    std::string_view text = trim_blanks(token.text);
    if (PyObject* plain = plain_string(text)) return plain;
    if (PyErr_Occurred()) return nullptr;
    return rendered_string(text, false);
  }

  // The str of a text the JSON writer would write as it stands, or nullptr (with no error
  // set) when the writer would change it.
  static PyObject* plain_string(std::string_view text) {
    switch (plainness(text)) {
      case Plainness::ascii: return ascii_string(text);
      case Plainness::none: return nullptr;
      case Plainness::other: break;
    }
    PyObject* string = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (string == nullptr && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) PyErr_Clear();
    return string;
  }

  // A string as the JSON writer writes it, read back.
  PyObject* rendered_string(std::string_view text, bool literal) {
    OutputBuffer rendered(scratch_);
    if (literal) {
      write_json_string_literal(text, rendered);
    } else {
      write_json_string(text, rendered);
    }
    if (rendered.failed()) {
      PyErr_NoMemory();
      return nullptr;
    }
    return string_of_literal(rendered.view(), decoded_);
  }

  std::pmr::memory_resource* scratch_;
  PyObject* document_ = nullptr;  // the value of the whole text, once made
  std::vector<Open> open_;
  std::vector<PyObject*> keys_;    // by header entry, made on first use
  std::string decoded_;
  bool failed_ = false;
};

// The command line's warning of values the data does not hold as written; false when the
// warning was turned into an error.
bool warn_mismatch(const MismatchedValues& mismatched) {
  return PyErr_WarnEx(module_types().warning, mismatch_warning(mismatched).c_str(), 1) == 0;
}

}  // namespace

PyObject* load_text(std::string_view text) {
  try {
    std::pmr::memory_resource* scratch = std::pmr::get_default_resource();
    JsonConverter<PythonBuilder> converter(scratch, scratch);
    PythonBuilder& builder = converter.sink();
    ParseEngine<JsonConverter<PythonBuilder>> engine(text, converter, scratch);
    engine.run();
    if (converter.refused()) {
      PyErr_Clear();
      auto place = parse_error_place(text);
      if (!place) return raise_kelv_error("ParseError");
      return raise_kelv_error("ParseError", place->line, place->column);
    }
    if (builder.failed()) return nullptr;  // the Python error is set
    if (converter.out_of_memory()) return raise_kelv_error("OutOfMemory");
    PyObject* value = builder.take();
    if (value == nullptr) return raise_kelv_error("Unexpected");
    MismatchedValues mismatched = converter.mismatched(text);
    if (mismatched.dropped + mismatched.padded > 0 && !warn_mismatch(mismatched)) {
      Py_DECREF(value);
      return nullptr;
    }
    return value;
  } catch (const std::bad_alloc&) {
    PyErr_Clear();
    return raise_kelv_error("OutOfMemory");
  }
}

}  // namespace kelv::python
