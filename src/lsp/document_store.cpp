// The open-document store: URIs and texts in memory of their own, so that they outlive
// the message that brought them, and the parse of each current text.
#include "lsp/document_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/out_of_memory.h"
#include "lsp/semantic_tokens.h"
#include "notation/parser.h"
#include "notation/reparse.h"
#include "platform/large_page_memory.h"

namespace kelv::lsp {

const OpenDocument* DocumentStore::find(std::string_view uri) const {
  auto entry = entries_.find(uri);
  return entry == entries_.end() ? nullptr : &entry->second;
}

namespace {

// The general allocator, with the large blocks of a large text's parse asked for in large
// pages: first touching them then faults once per large page rather than once per 4 KiB,
// which would take longer than the parse itself.
std::pmr::memory_resource* parse_memory() {
  static platform::LargePageMemory resource(std::pmr::new_delete_resource());
  return &resource;
}

// Bytes of an escaped text that a kept message body may waste before an exact copy is made.
constexpr std::size_t kWastedBodyShare = 8;  // one part in eight

bool worth_keeping(std::string_view text, const MessageBuffer* message) {
  if (message == nullptr || message->bytes == nullptr || text.empty()) return false;
  const char* begin = message->bytes.get();
  bool inside = text.data() >= begin && text.data() + text.size() <= begin + message->size;
  return inside && message->size - text.size() <= message->size / kWastedBodyShare;
}

// Points the document at `text` in bytes it owns: the message body itself when worth
// keeping, else an exact copy.
void keep_text(OpenDocument& document, std::string_view text, MessageBuffer* message) {
  if (worth_keeping(text, message)) {
    document.capacity = static_cast<std::size_t>(message->bytes.get() + message->size - text.data());
    document.storage = std::move(message->bytes);
    message->size = 0;
    document.text = text;
    return;
  }
  std::unique_ptr<char[]> copy(new char[text.size()]);
  text.copy(copy.get(), text.size());
  document.storage = std::move(copy);
  document.capacity = text.size();
  document.text = std::string_view(document.storage.get(), text.size());
}

// Replaces the document's text; the parse and indexes of the old one are dropped first,
// so that the new text's memory can reuse theirs.
void replace_text(OpenDocument& document, std::string_view text, MessageBuffer* message) {
  if (document.sent_tokens) document.sent_tokens->changed.all = true;
  document.parsed.reset();
  document.lines.reset();
  document.token_checkpoints.reset();
  keep_text(document, text, message);
}

// Room kept behind a text that an edit had to move, so that the next edits that add bytes
// splice it in place: typing grows a text by a few bytes at a time.
std::size_t grown_capacity(std::size_t size) { return size + size / 16 + 4096; }

// Replaces the bytes [start, end) of the text with `inserted`, in place when the storage has
// room, else in a larger copy. Throws std::bad_alloc, leaving the text as it was.
void splice(OpenDocument& document, std::size_t start, std::size_t end, std::string_view inserted) {
  const std::size_t size = document.text.size();
  const std::size_t new_size = size - (end - start) + inserted.size();
  char* text = document.storage.get() + (document.text.data() - document.storage.get());
  if (document.storage != nullptr && new_size <= document.capacity) {
    std::memmove(text + start + inserted.size(), text + end, size - end);
    inserted.copy(text + start, inserted.size());
    document.text = std::string_view(text, new_size);
    return;
  }
  const std::size_t capacity = grown_capacity(new_size);
  std::unique_ptr<char[]> larger(new char[capacity]);
  if (start > 0) std::memcpy(larger.get(), text, start);
  inserted.copy(larger.get() + start, inserted.size());
  if (size > end) std::memcpy(larger.get() + start + inserted.size(), text + end, size - end);
  document.storage = std::move(larger);
  document.capacity = capacity;
  document.text = std::string_view(document.storage.get(), new_size);
}

bool is_line_break(char byte) { return byte == '\r' || byte == '\n'; }

// The offset of a position in the client's units, clamped as editors clamp: a line past the
// last is the end of the text, a negative one its start, and a character past the end of its
// line (or inside its line break) the end of the line's content.
std::size_t offset_at(std::string_view text, const LineIndex& lines, ColumnConverter& columns, EditPosition position) {
  if (position.line < 0) return 0;
  if (position.line >= lines.line_count()) return text.size();
  const auto line = static_cast<std::uint32_t>(position.line);
  const std::size_t start = lines.line_start(line);
  if (position.character <= 0) return start;
  const std::size_t next = line + 1 < lines.line_count() ? lines.line_start(line + 1) : text.size();
  const auto character = static_cast<std::uint32_t>(std::min<std::int64_t>(position.character, UINT32_MAX));
  std::size_t offset = std::min(start + columns.to_bytes(line, character), next);
  while (offset > start && is_line_break(text[offset - 1])) --offset;
  return offset;
}

// The parse follows an edit inside one tuple; any other is parsed anew when next needed.
void follow_edit(OpenDocument& document, const ByteEdit& edit) {
  if (!document.parsed) return;
  auto kept = reparse_edit(*document.parsed, document.text, TextEdit{edit.start, edit.removed, edit.inserted});
  if (!kept || !*kept) document.parsed.reset();
}

bool after(EditPosition a, EditPosition b) { return a.line > b.line || (a.line == b.line && a.character > b.character); }

}  // namespace

ByteEdit DocumentStore::edit(std::string_view uri, PositionEncoding encoding, const TextChange& change) {
  auto entry = entries_.find(uri);
  if (entry == entries_.end()) {
    OpenDocument document;
    document.uri = std::string(uri);
    entry = entries_.emplace(std::string(uri), std::move(document)).first;
  }
  OpenDocument& document = entry->second;
  const auto old_size = static_cast<std::uint32_t>(document.text.size());
  if (!change.start || !change.end) {
    replace_text(document, change.text, nullptr);
    return {0, old_size, static_cast<std::uint32_t>(change.text.size())};
  }
  const LineIndex& lines = line_index(document);
  ColumnConverter columns(encoding, document.text, &lines);
  // A range given end first is taken the right way round.
  EditPosition from = *change.start, to = *change.end;
  if (after(from, to)) std::swap(from, to);
  const std::size_t start = offset_at(document.text, lines, columns, from);
  const std::size_t end = std::max(start, offset_at(document.text, lines, columns, to));
  // The index needs the removed bytes, which the splice overwrites.
  std::string removed(document.text.substr(start, end - start));
  document.token_checkpoints.reset();
  const ByteEdit edit{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                      static_cast<std::uint32_t>(change.text.size())};
  KELV_TRY {
    splice(document, start, end, change.text);
    document.lines->edit(document.text, edit.start, removed, edit.inserted);
  } KELV_CATCH(const std::bad_alloc&) {
    document.parsed.reset();
    document.lines.reset();  // made again, from the text as it is, when next needed
    KELV_RETHROW();
  }
  follow_edit(document, edit);
  if (document.sent_tokens) document.sent_tokens->changed.follow(edit.start, edit.removed, edit.inserted);
  return edit;
}

const OpenDocument& DocumentStore::store(std::string_view uri, std::string_view text, MessageBuffer* message) {
  auto entry = entries_.find(uri);
  if (entry != entries_.end()) {
    replace_text(entry->second, text, message);
    return entry->second;
  }
  OpenDocument document;
  document.uri = std::string(uri);
  keep_text(document, text, message);
  std::string key(uri);
  return entries_.emplace(std::move(key), std::move(document)).first->second;
}

void DocumentStore::remove(std::string_view uri) {
  auto entry = entries_.find(uri);
  if (entry != entries_.end()) entries_.erase(entry);
}

std::size_t DocumentStore::size() const { return entries_.size(); }

Result<const Document*> parsed_document(const OpenDocument& open) {
  if (!open.parsed) {
    // The general allocator, not a message arena: the parse outlives the message. Colouring
    // checkpoints come along from the same reading of the text.
    open.token_checkpoints.emplace();
    CheckpointRecorder recorder(*open.token_checkpoints);
    auto document = parse(open.text, parse_memory(), &recorder);
    if (!document) {
      open.token_checkpoints.reset();
      return document.error();
    }
    open.parsed.emplace(std::move(*document));
  }
  return &*open.parsed;
}

const LineIndex& line_index(const OpenDocument& open) {
  if (!open.lines) open.lines.emplace(open.text);
  return *open.lines;
}

}  // namespace kelv::lsp
