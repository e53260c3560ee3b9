// The walk of kelv.dumps from Python objects to a JSON value tree, with json.dumps's rules:
// bool before int, subclasses of the accepted types as their base types, int and float as
// int.__repr__ and float.__repr__ would write them (an int past 64 bits as its digits, as
// the JSON reader keeps it), dict keys that are int, float, bool or None as the strings
// json.dumps makes of them. The containers wait on one explicit stack: any depth is safe,
// and a container met again on its own path is a circular reference, found by a set of the
// path's containers once the path is deep enough for one to be possible.
#include "python_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <memory>
#include <optional>
#include <unordered_set>

#include "notation/field_names.h"

namespace kelv::python {
namespace {

// Paths shallower than this are not searched for cycles: a cycle makes the path grow
// without end, so it is found past this depth at the latest.
constexpr std::size_t kCheckedDepth = 64;

struct Frame {
  PyObject* container;  // borrowed: its parent, or the caller, holds it
  JsonValue* items = nullptr;     // a list or tuple's slots
  JsonMember* members = nullptr;  // a dict's members
  Py_ssize_t size = 0;
  Py_ssize_t next = 0;      // the next slot to fill
  Py_ssize_t dict_pos = 0;  // PyDict_Next's place
  bool made_keys = false;   // a key was made from a non-str key: two may now be the same
};

}  // namespace

class Walker {
 public:
  // `held`: where the str objects the tree points into are kept, or nullptr when the caller
  // holds the GIL until it is done with the tree.
  Walker(std::vector<PyObject*>* held, std::size_t& size_hint) : held_(held), size_hint_(size_hint) {}

  // Walks `value` into `root`, allocating from `arena`; `top_index`, when given, is the
  // value's place in a top-level list, for the paths of errors.
  bool walk(PyObject* value, JsonValue& root, std::pmr::memory_resource* arena, std::optional<Py_ssize_t> top_index) {
    arena_ = arena;
    top_index_ = top_index;
    frames_.clear();
    on_path_.clear();
    if (!put(value, root)) return false;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.size) {
        if (!finish(frame)) return false;
        continue;
      }
      Py_ssize_t at = frame.next++;
      // `put` may push a frame, so `frame` is not touched after it.
      if (frame.members == nullptr) {
        PyObject* item = PyList_Check(frame.container) ? PyList_GET_ITEM(frame.container, at)
                                                       : PyTuple_GET_ITEM(frame.container, at);
        if (!put(item, frame.items[at])) return false;
        continue;
      }
      PyObject* key = nullptr;
      PyObject* item = nullptr;
      PyDict_Next(frame.container, &frame.dict_pos, &key, &item);
      JsonMember& member = frame.members[at];
      if (!put_key(key, member.key, frame)) return false;
      if (!put(item, member.value)) return false;
    }
    return true;
  }

 private:
  bool put(PyObject* value, JsonValue& slot) {
    if (value == Py_None) {
      slot = JsonValue();
      size_hint_ += 1;
    } else if (value == Py_True || value == Py_False) {
      slot = JsonValue::boolean(value == Py_True);
      size_hint_ += 5;
    } else if (PyUnicode_Check(value)) {
      std::string_view text;
      if (!string_of(value, text)) return false;
      slot = JsonValue::string(text);
      size_hint_ += text.size() + 1;
    } else if (PyLong_Check(value)) {
      return put_integer(value, slot);
    } else if (PyFloat_Check(value)) {
      double number = PyFloat_AS_DOUBLE(value);
      if (!std::isfinite(number)) return fail(PyExc_ValueError, "", value, " is not a JSON number");
      slot = JsonValue::floating(number);
      size_hint_ += 8;
    } else if (PyList_Check(value) || PyTuple_Check(value)) {
      return open_sequence(value, slot);
    } else if (PyDict_Check(value)) {
      return open_dict(value, slot);
    } else {
      return fail(PyExc_TypeError, "", value, "");
    }
    return true;
  }

  bool put_integer(PyObject* value, JsonValue& slot) {
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0) {
      if (number == -1 && PyErr_Occurred()) return false;
      slot = JsonValue::integer(number);
      size_hint_ += 4;
      return true;
    }
    // Past 64 bits the reader keeps the digits as they stand.
    std::string_view digits;
    if (!integer_text(value, digits)) return false;
    slot = JsonValue::number_string(digits);
    size_hint_ += digits.size();
    return true;
  }

  // int.__repr__, whatever a subclass makes of repr: json.dumps writes that.
  bool integer_text(PyObject* value, std::string_view& digits) {
    PyObject* text = PyLong_Type.tp_repr(value);
    if (text == nullptr) return false;
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text, &size);
    if (bytes == nullptr) {
      Py_DECREF(text);
      return false;
    }
    digits = copy(std::string_view(bytes, static_cast<std::size_t>(size)));
    Py_DECREF(text);
    return true;
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    auto* bytes = static_cast<char*>(arena_->allocate(text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    return {bytes, text.size()};
  }

  // The UTF-8 bytes of a str: an ASCII str's own, held; any other encoded into the arena,
  // which leaves the str as it was (asking Python for UTF-8 would keep a copy in it).
  bool string_of(PyObject* value, std::string_view& text) {
    if (PyUnicode_READY(value) < 0) return false;
    auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(value));
    if (PyUnicode_IS_ASCII(value)) {
      if (held_ != nullptr) {
        Py_INCREF(value);
        held_->push_back(value);
      }
      text = {static_cast<const char*>(PyUnicode_DATA(value)), length};
      return true;
    }
    int kind = PyUnicode_KIND(value);
    const void* data = PyUnicode_DATA(value);
    auto* out = static_cast<unsigned char*>(arena_->allocate(length * (kind == PyUnicode_1BYTE_KIND ? 2 : kind == PyUnicode_2BYTE_KIND ? 3 : 4), 1));
    std::size_t at = 0;
    for (std::size_t i = 0; i < length; ++i) {
      Py_UCS4 code = PyUnicode_READ(kind, data, i);
      if (code < 0x80) {
        out[at++] = static_cast<unsigned char>(code);
      } else if (code < 0x800) {
        out[at++] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[at++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        if (code >= 0xD800 && code <= 0xDFFF) {
          char what[48];
          std::snprintf(what, sizeof what, ": a str with a lone surrogate (U+%04X)", static_cast<unsigned>(code));
          return fail(PyExc_ValueError, what, nullptr, ", which UTF-8 cannot hold");
        }
        out[at++] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[at++] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[at++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      } else {
        out[at++] = static_cast<unsigned char>(0xF0 | code >> 18);
        out[at++] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
        out[at++] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[at++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      }
    }
    text = {reinterpret_cast<const char*>(out), at};
    return true;
  }

  // A dict key as json.dumps writes it.
  bool put_key(PyObject* key, std::string_view& text, Frame& frame) {
    if (PyUnicode_Check(key)) {
      in_key_ = true;
      bool made = string_of(key, text);
      in_key_ = false;
      return made;
    }
    frame.made_keys = true;
    if (key == Py_True || key == Py_False) {
      text = key == Py_True ? "true" : "false";
    } else if (key == Py_None) {
      text = "null";
    } else if (PyLong_Check(key)) {
      return integer_text(key, text);
    } else if (PyFloat_Check(key)) {
      double number = PyFloat_AS_DOUBLE(key);
      if (std::isnan(number)) {
        text = "NaN";
      } else if (std::isinf(number)) {
        text = number > 0 ? "Infinity" : "-Infinity";
      } else {
        char* repr = PyOS_double_to_string(number, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (repr == nullptr) return false;
        text = copy(repr);
        PyMem_Free(repr);
      }
    } else {
      // The member's key is not known: the path ends at the dict.
      return fail(PyExc_TypeError, ": a key of type ", key, " (keys are str, int, float, bool or None)", true);
    }
    size_hint_ += text.size();
    return true;
  }

  bool open_sequence(PyObject* value, JsonValue& slot) {
    Py_ssize_t size = PyList_Check(value) ? PyList_GET_SIZE(value) : PyTuple_GET_SIZE(value);
    auto* items = static_cast<JsonValue*>(arena_->allocate(static_cast<std::size_t>(size) * sizeof(JsonValue), alignof(JsonValue)));
    slot = JsonValue::array(std::span<const JsonValue>(items, static_cast<std::size_t>(size)));
    size_hint_ += 2;
    return push(Frame{value, items, nullptr, size});
  }

  bool open_dict(PyObject* value, JsonValue& slot) {
    Py_ssize_t size = PyDict_GET_SIZE(value);
    auto* members = static_cast<JsonMember*>(arena_->allocate(static_cast<std::size_t>(size) * sizeof(JsonMember), alignof(JsonMember)));
    for (Py_ssize_t i = 0; i < size; ++i) new (&members[i]) JsonMember{};
    slot = JsonValue::object(std::span<const JsonMember>(members, static_cast<std::size_t>(size)));
    size_hint_ += 4;
    return push(Frame{value, nullptr, members, size});
  }

  bool push(Frame frame) {
    if (frames_.size() + 1 == kCheckedDepth) {
      for (const Frame& each : frames_) on_path_.insert(each.container);
    }
    if (frames_.size() + 1 >= kCheckedDepth && !on_path_.insert(frame.container).second) {
      return fail(PyExc_ValueError, ": a circular reference", nullptr, "");
    }
    frames_.push_back(frame);
    return true;
  }

  // A container is done: its keys checked, its place on the path given up.
  bool finish(const Frame& frame) {
    if (frame.made_keys && !distinct_keys(frame)) {
      std::string path = path_text(true);
      raise_kelv_error("DuplicateField", std::nullopt, std::nullopt, path + ": two keys become the same string");
      return false;
    }
    if (frames_.size() >= kCheckedDepth) on_path_.erase(frame.container);
    if (frames_.size() == kCheckedDepth) on_path_.clear();
    frames_.pop_back();
    return true;
  }

  static bool distinct_keys(const Frame& frame) {
    std::vector<std::string_view> keys;
    keys.reserve(static_cast<std::size_t>(frame.size));
    for (Py_ssize_t i = 0; i < frame.size; ++i) keys.push_back(frame.members[i].key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  }

  // "$", then "[3]" for an element and ".name" for a member, the name as a header writes
  // it; the innermost container's own step left out with `to_container`.
  std::string path_text(bool to_container = false) const {
    std::string path = "$";
    if (top_index_) path.append("[").append(std::to_string(*top_index_)).append("]");
    std::size_t count = frames_.size() - (to_container && !frames_.empty() ? 1 : 0);
    for (std::size_t i = 0; i < count; ++i) {
      const Frame& frame = frames_[i];
      if (frame.next == 0) break;
      if (frame.members == nullptr) {
        path.append("[").append(std::to_string(frame.next - 1)).append("]");
        continue;
      }
      std::string_view key = frame.members[frame.next - 1].key;
      path.push_back('.');
      if (is_bare_field_name(key)) {
        path.append(key);
        continue;
      }
      path.push_back('"');
      for (char c : key) {
        if (c == '"' || c == '\\') path.push_back('\\');
        path.push_back(c);
      }
      path.push_back('"');
    }
    return path;
  }

  // Raises `type` with the path, `what`, and the type name of `value` when given.
  bool fail(PyObject* type, std::string_view what, PyObject* value, std::string_view after, bool in_container = false) {
    std::string message = path_text(in_container || in_key_);
    if (what.empty()) message.append(": ");
    message.append(what);
    if (value != nullptr) message.append(type == PyExc_ValueError && PyFloat_Check(value) ? float_word(value) : type_name(value));
    message.append(after);
    PyErr_SetString(type, message.c_str());
    return false;
  }

  static std::string float_word(PyObject* value) {
    double number = PyFloat_AS_DOUBLE(value);
    if (std::isnan(number)) return "nan";
    return number > 0 ? "inf" : "-inf";
  }

  static std::string type_name(PyObject* value) {
    std::string_view name = Py_TYPE(value)->tp_name;
    std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
  }

  std::pmr::memory_resource* arena_ = nullptr;
  std::optional<Py_ssize_t> top_index_;
  std::vector<PyObject*>* held_;
  std::size_t& size_hint_;
  std::vector<Frame> frames_;
  std::unordered_set<PyObject*> on_path_;
  bool in_key_ = false;  // a failure in a key names the dict's path
};

bool WalkedValue::walk(PyObject* value) {
  try {
    Walker walker(&held_, size_hint_);
    return walker.walk(value, root_, &arena_, std::nullopt);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return false;
  }
}

ListElements::ListElements(PyObject* list) : list_(list), walker_(std::make_unique<Walker>(nullptr, size_hint_)) {}
ListElements::~ListElements() = default;

Result<bool> ListElements::next(JsonValue& element, std::pmr::memory_resource* memory) {
  Py_ssize_t size = PyList_Check(list_) ? PyList_GET_SIZE(list_) : PyTuple_GET_SIZE(list_);
  if (next_ == size) return false;
  PyObject* item = PyList_Check(list_) ? PyList_GET_ITEM(list_, next_) : PyTuple_GET_ITEM(list_, next_);
  if (!walker_->walk(item, element, memory, next_)) return Error::Unexpected;  // with the Python error set
  ++next_;
  return true;
}

void WalkedValue::release() {
  for (PyObject* each : held_) Py_DECREF(each);
  held_.clear();
}

}  // namespace kelv::python
