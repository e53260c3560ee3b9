// kelv.dumps: Python values walked into the engine's JSON value tree, which the conversion
// from JSON then reads as it reads a tree from JSON text, so that the Kelv text is the one
// `lsp-kelv --from-json` gives for json.dumps(value). A top-level list, the usual shape of
// records, is walked one item at a time as the conversion reads it, as the conversion reads
// the elements of a JSON text's top-level array.
#pragma once

#include "python_api.h"

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

#include "json/json_value.h"
#include "notation/conversions.h"

namespace kelv::python {

// A value tree and what it borrows: the str objects whose bytes its strings point at are
// held here, so that the tree stays valid while the GIL is released. Release with the GIL.
class WalkedValue {
 public:
  WalkedValue() = default;
  WalkedValue(const WalkedValue&) = delete;
  WalkedValue& operator=(const WalkedValue&) = delete;
  ~WalkedValue() { release(); }

  // Walks `value` with an explicit stack, so that any depth is safe. False with a Python
  // error set: TypeError for a type JSON has no value for, ValueError for NaN, an
  // infinity, a lone surrogate or a circular reference, KelvError DuplicateField for keys
  // that become the same string; each names the path of the value ("$[3].when").
  bool walk(PyObject* value);

  const JsonValue& root() const { return root_; }
  // About as many bytes as the Kelv text will take.
  std::size_t size_hint() const { return size_hint_; }
  // Drops the held references; needs the GIL.
  void release();

 private:
  std::pmr::monotonic_buffer_resource arena_;
  std::vector<PyObject*> held_;
  JsonValue root_;
  std::size_t size_hint_ = 0;
};

class Walker;

// The items of a top-level list or tuple, each walked when the conversion asks for it into
// memory the conversion reuses, so that no tree of the whole list is ever held. The strings
// point into the str objects: the caller holds the GIL for the whole conversion. A failed
// walk ends the conversion with Unexpected and the Python error set.
class ListElements final : public JsonElements {
 public:
  explicit ListElements(PyObject* list);
  ~ListElements() override;
  Result<bool> next(JsonValue& element, std::pmr::memory_resource* memory) override;
  void restart() override { next_ = 0; }

 private:
  PyObject* list_;
  Py_ssize_t next_ = 0;
  std::size_t size_hint_ = 0;
  std::unique_ptr<Walker> walker_;
};

}  // namespace kelv::python
