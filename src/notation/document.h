// The document model: a parsed Kelv text is one tree of nodes that mirrors the text token
// by token, plus the parse failures found on the way. Nodes and failure messages live in
// the document's arena and are released with it in one step.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>

#include "notation/token.h"

namespace kelv {

enum class NodeKind : std::uint8_t {
  document,     // token: first token that is no comment or line feed; children: the entries
  schema,       // token: "{"; children: one field per field
  field,        // token: the field name; children: none or the one type node
  scalar_type,  // token: the type name (or what stood in its place)
  array_type,   // token: "["; children: exactly the element type
  tuple = 7,    // token: "("; children: the values
  array,        // token: "["; children: the values
  scalar,       // token: the value's token; an omitted value has the comma's kind and range, empty text
};

struct Node {
  Token token;
  const Node* child_data = nullptr;  // in the document's arena
  std::uint32_t child_count = 0;
  NodeKind kind = NodeKind::document;

  std::span<const Node> children() const { return {child_data, child_count}; }
};

enum class Severity : std::uint8_t { error, warning, information };

struct ParseFailure {
  std::string_view message;  // in the document's arena
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  Severity severity = Severity::error;
};

// Owns its arena; moving it moves the arena. The source text must outlive it.
class Document {
 public:
  Document(std::unique_ptr<std::pmr::monotonic_buffer_resource> arena, Node root,
           std::span<const ParseFailure> failures)
      : arena_(std::move(arena)), root_(root), failures_(failures) {}

  const Node& root() const { return root_; }
  std::span<const ParseFailure> failures() const { return failures_; }
  bool has_errors() const;
  // Frees the arena and everything in the document.
  void release();

 private:
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  Node root_;
  std::span<const ParseFailure> failures_;
};

}  // namespace kelv
