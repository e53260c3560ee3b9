// The open-document store: URIs and texts in memory of their own, so that they outlive
// the message that brought them, and the parse of each current text.
#include "lsp/document_store.h"

#include "lsp/semantic_tokens.h"
#include "notation/parser.h"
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
    document.storage = std::move(message->bytes);
    message->size = 0;
    document.text = text;
    return;
  }
  std::unique_ptr<char[]> copy(new char[text.size()]);
  text.copy(copy.get(), text.size());
  document.storage = std::move(copy);
  document.text = std::string_view(document.storage.get(), text.size());
}

// Replaces the document's text; the parse and indexes of the old one are dropped first,
// so that the new text's memory can reuse theirs.
void replace_text(OpenDocument& document, std::string_view text, MessageBuffer* message) {
  document.parsed.reset();
  document.lines.reset();
  document.token_checkpoints.reset();
  keep_text(document, text, message);
}

}  // namespace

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
