// The open documents by URI. URIs are compared byte for byte as the client sent them;
// each entry owns a copy of its URI and the bytes of its full text (the body of the
// message that brought a large text, else a copy), on the general allocator, and the parse
// of that text, made once per version and kept for every request about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "lsp/client_positions.h"
#include "lsp/token_checkpoints.h"
#include "notation/document.h"

namespace kelv::lsp {

// A message body in a buffer of its own, on the general allocator. Its strings are decoded
// in place, so a document can keep it as the bytes of its text instead of copying.
struct MessageBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

struct OpenDocument {
  std::string uri;
  std::string_view text;  // inside `storage`
  std::unique_ptr<char[]> storage;
  // Bytes of `storage` from the start of `text` on: an edit splices the text in place as
  // long as it fits.
  std::size_t capacity = 0;
  // The parse of `text`, made on first use and dropped whenever `text` is replaced. Its
  // tokens point into `text`, which stays in place as long as the entry does.
  mutable std::optional<Document> parsed;
  // Where the lines of `text` start, made for the first ranged edit or UTF-16 request, and
  // kept through ranged edits.
  mutable std::optional<LineIndex> lines;
  // Where colouring can start near a range asked for: taken by the parse of the text, or by
  // the first colouring when the parse failed.
  mutable std::optional<TokenCheckpoints> token_checkpoints;
  // What the client that takes colouring edits holds of this document; kept through edits.
  mutable std::optional<SentTokens> sent_tokens;
};

// A position of a ranged edit as the client sent it, in its units; negative or huge numbers
// are clamped to the text when the edit is applied.
struct EditPosition {
  std::int64_t line = 0;
  std::int64_t character = 0;
};

// One content change of a didChange: a range of the current text and its new bytes, or, with
// no range, the whole new text.
struct TextChange {
  std::optional<EditPosition> start;  // both or neither
  std::optional<EditPosition> end;
  std::string_view text;
};

// Where one change landed, in bytes: the old bytes [start, start + removed) gave way to
// `inserted` new bytes. A whole new text is the edit of all the old bytes.
struct ByteEdit {
  std::uint32_t start = 0;
  std::uint32_t removed = 0;
  std::uint32_t inserted = 0;
};

class DocumentStore {
 public:
  DocumentStore() = default;
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;

  // The entry for `uri`, or nullptr.
  const OpenDocument* find(std::string_view uri) const;
  // Inserts or replaces the text of `uri` and gives its entry. When `text` lies in `message`
  // and fills most of it, the entry takes that buffer over rather than copying the text.
  // May throw std::bad_alloc, leaving the text as it was (its parse is made again on use).
  const OpenDocument& store(std::string_view uri, std::string_view text, MessageBuffer* message = nullptr);
  // Applies `change` to the text of `uri` (an empty text when it is not open), its range
  // counted in `encoding`'s units and clamped to the text. The line index follows the edit,
  // and so does the parse when the edit lies inside one top-level tuple (it is made anew
  // on next use otherwise); colouring checkpoints are dropped. Throws std::bad_alloc,
  // leaving the text as it was before this change.
  ByteEdit edit(std::string_view uri, PositionEncoding encoding, const TextChange& change);
  // Removes the entry if there is one.
  void remove(std::string_view uri);
  std::size_t size() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, OpenDocument, Hash, std::equal_to<>> entries_;
};

// The stored document for `uri`, or nullptr.
inline const OpenDocument* find_document(const DocumentStore& store, std::string_view uri) {
  return store.find(uri);
}

// The parse of the document's current text, made now if this version has none yet. The
// document owns it; callers never release it. Fails only with OutOfMemory.
Result<const Document*> parsed_document(const OpenDocument& open);

// The line index of the document's current text, made now if this version has none yet.
// Throws std::bad_alloc.
const LineIndex& line_index(const OpenDocument& open);

}  // namespace kelv::lsp
