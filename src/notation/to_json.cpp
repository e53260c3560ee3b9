// The conversion to JSON: a schema paired with its tuples gives objects, tuples and arrays
// without one give arrays, and each value is converted by its own token. The text is
// written on one line, its strings and numbers through the JSON writer's primitives; an
// explicit stack keeps any nesting depth off the call stack.
#include <algorithm>
#include <memory_resource>
#include <new>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "notation/conversions.h"
#include "notation/document.h"
#include "notation/parser.h"
#include "notation/trim.h"

namespace kelv {
namespace {

// The fields that describe an object: a schema's own, or those of the schema an array
// type (however deeply) holds.
Children schema_fields(Node node) {
  while (node.kind() == NodeKind::array_type && node.has_children()) node = node.first_child();
  if (node.kind() == NodeKind::schema) return node.children();
  return {};
}

// The element type of an array type, or the array type itself when it has none.
Node element_type(Node array_type) { return array_type.has_children() ? array_type.first_child() : array_type; }

// Every value becomes valid JSON. A quoted string keeps the escapes JSON knows; a number
// the notation accepts but JSON does not (007: zip codes keep their zeros) becomes a string
// of its text; other texts are JSON strings unless they are true, false or a JSON number.
// A number or boolean keeps the blanks written after it.
void write_scalar(const Token& token, OutputBuffer& out) {
  std::string_view text = trim_blanks(token.text);
  switch (token.kind) {
    case TokenKind::string:
      write_json_string_literal(token.text, out);
      return;
    case TokenKind::number:
    case TokenKind::boolean:
      if (token.kind == TokenKind::boolean || is_json_number(text)) {
        out.append(token.text);
        return;
      }
      break;
    default:
      if (text.empty()) {
        out.append("null");
        return;
      }
      if (text == "true" || text == "false" || is_json_number(text)) {
        out.append(text);
        return;
      }
      break;
  }
  write_json_string(text, out);
}

// A quoted field name keeps its escapes; any other name is put between quotes.
void write_key(const Token& name, OutputBuffer& out) {
  if (name.kind == TokenKind::string) {
    write_json_string_literal(name.text, out);
  } else {
    write_json_string(name.text, out);
  }
}

class JsonWriter {
 public:
  JsonWriter(OutputBuffer& out, std::size_t source_size, std::pmr::memory_resource* scratch)
      : out_(out), source_size_(source_size), stack_(scratch), chain_fields_(scratch) {}

  void write_document(Node root);

 private:
  enum class Task : std::uint8_t {
    list,    // a tuple or array: its values as a JSON array
    object,  // a schema's fields paired with a tuple's values
  };
  struct Frame {
    Task task;
    Children values;  // those of the tuple or array not written yet
    // object: the fields not written yet, which name the tuple's values. list: when
    // `objects` is set (the value of an object-array field), the fields each tuple element
    // is paired with.
    Children fields;
    bool objects = false;
    bool started = false;
  };

  void run();
  void write_value(Node node);
  void write_object(Children fields, Node tuple);
  void write_objects(Children fields, Children entries);
  void step_list(Frame frame);
  void step_object(Frame frame);
  void write_field_value(Node field, Node value);
  Children element_fields(Node array_type);

  OutputBuffer& out_;
  std::size_t source_size_;
  std::pmr::vector<Frame> stack_;
  // Fields found through nested array types, so that a long chain such as [[[{...}]]] is
  // walked once however many values it describes.
  std::pmr::unordered_map<std::uint32_t, Children> chain_fields_;  // by node index
  bool running_ = false;
};

void JsonWriter::write_document(Node root) {
  Children entries = root.children();
  if (entries.empty()) {
    out_.append("null");
    return;
  }
  Node first = entries.front();
  Children data = entries.rest();
  if (first.kind() == NodeKind::schema) {
    std::size_t tuples = 0;
    Node only;
    for (Node entry : data) {
      if (entry.kind() == NodeKind::tuple && tuples++ == 0) only = entry;
    }
    if (tuples == 0) {
      out_.append("{}");
    } else if (tuples == 1) {
      write_object(schema_fields(first), only);
    } else {
      write_objects(schema_fields(first), data);
    }
  } else if (first.kind() == NodeKind::array_type) {
    write_objects(schema_fields(element_type(first)), data);
  } else {
    write_value(first);
  }
}

// The least an object with these fields takes: each key, ": " and a value of one byte at
// least, and the braces.
std::size_t least_object_size(Children fields) {
  std::size_t size = 2;
  for (Node field : fields) size += field.text().size() + 3;
  return size;
}

// "[", one object per tuple entry, "]"; other entries are passed over.
void JsonWriter::write_objects(Children fields, Children entries) {
  // Every tuple repeats the keys, so long keys over many tuples can multiply the input
  // thousands of times. Reserving the least size up front spares regrowth, and a result
  // past the output bound fails here, before a byte is written.
  std::size_t tuples = 0;
  for (Node entry : entries) tuples += entry.kind() == NodeKind::tuple ? 1 : 0;
  std::size_t each = least_object_size(fields);
  if (tuples > kMaxOutputSize / each) {
    out_.reserve(kMaxOutputSize + 1);
    return;
  }
  // The values take about the bytes of the text besides; reserving them too spares the
  // copies of regrowth. Reserved room that is never written costs nothing.
  std::size_t least = out_.size() + tuples * each;
  out_.reserve(least > kMaxOutputSize ? least : std::min(least + source_size_, kMaxOutputSize));
  out_.append('[');
  bool first = true;
  for (Node entry : entries) {
    if (entry.kind() != NodeKind::tuple) continue;
    if (!first) out_.append(", ");
    first = false;
    write_object(fields, entry);
    if (out_.failed()) return;
  }
  out_.append(']');
}

void JsonWriter::write_object(Children fields, Node tuple) {
  out_.append('{');
  stack_.push_back(Frame{Task::object, tuple.children(), fields});
  run();
}

void JsonWriter::write_value(Node node) {
  switch (node.kind()) {
    case NodeKind::scalar:
      write_scalar(node.unplaced_token(), out_);
      return;
    case NodeKind::schema:
      out_.append("{}");
      return;
    case NodeKind::tuple:
    case NodeKind::array:
      out_.append('[');
      stack_.push_back(Frame{Task::list, node.children(), {}});
      run();
      return;
    default:
      out_.append("null");
      return;
  }
}

// Drives the frames until the stack is empty. A value met while running only pushes its
// frame, which the running loop then finishes, so the call stack stays flat.
void JsonWriter::run() {
  if (running_) return;
  running_ = true;
  while (!stack_.empty() && !out_.failed()) {
    Frame frame = stack_.back();
    switch (frame.task) {
      case Task::list: step_list(frame); break;
      case Task::object: step_object(frame); break;
    }
  }
  stack_.clear();
  running_ = false;
}

// The values in order. In the value of an object-array field, tuples become objects of the
// element type and any other element is converted on its own.
void JsonWriter::step_list(Frame frame) {
  if (frame.values.empty()) {
    out_.append(']');
    stack_.pop_back();
    return;
  }
  Node value = frame.values.front();
  stack_.back().values = frame.values.rest();
  stack_.back().started = true;
  if (frame.started) out_.append(", ");
  if (frame.objects && value.kind() == NodeKind::tuple) {
    write_object(frame.fields, value);
  } else {
    write_value(value);
  }
}

// Field by field in schema order: missing values are null, extra values are dropped.
void JsonWriter::step_object(Frame frame) {
  if (frame.fields.empty()) {
    out_.append('}');
    stack_.pop_back();
    return;
  }
  Node field = frame.fields.front();
  stack_.back().fields = frame.fields.rest();
  stack_.back().started = true;
  if (frame.started) out_.append(", ");
  write_key(field.unplaced_token(), out_);
  out_.append(": ");
  if (frame.values.empty()) {
    out_.append("null");
  } else {
    Node value = frame.values.front();
    stack_.back().values = frame.values.rest();
    write_field_value(field, value);
  }
}

void JsonWriter::write_field_value(Node field, Node value) {
  Node type = field.has_children() ? field.first_child() : Node{};
  if (type.valid() && type.kind() == NodeKind::schema && value.kind() == NodeKind::tuple) {
    write_object(schema_fields(type), value);
  } else if (type.valid() && type.kind() == NodeKind::array_type && value.kind() == NodeKind::array) {
    out_.append('[');
    stack_.push_back(Frame{Task::list, value.children(), element_fields(type), true});
    run();
  } else {
    write_value(value);
  }
}

Children JsonWriter::element_fields(Node array_type) {
  Node element = element_type(array_type);
  if (element.kind() != NodeKind::array_type || element == array_type) return schema_fields(element);
  auto [entry, added] = chain_fields_.try_emplace(element.index());
  if (added) entry->second = schema_fields(element);
  return entry->second;
}

}  // namespace

Result<std::pmr::string> to_json(std::string_view text, std::pmr::memory_resource* memory) {
  try {
    auto document = parse(text, memory);
    if (!document.ok()) return document.error();
    if (document->has_errors()) {
      document->release();
      return Error::ParseError;
    }
    OutputBuffer out(memory);
    // JSON takes more than the text for the same values: quotes, ", ", and the keys of every
    // object. Reserved room that is never written costs nothing.
    out.reserve(std::min(2 * text.size() + 64, kMaxOutputSize));
    JsonWriter writer(out, text.size(), memory);
    writer.write_document(document->root());
    document->release();
    return out.take();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
