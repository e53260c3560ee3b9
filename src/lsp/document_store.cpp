// The open-document store: owned copies of URIs and texts on the general allocator, so
// that they outlive the message that brought them, and the parse of each current text.
#include "lsp/document_store.h"

#include "notation/parser.h"

namespace kelv::lsp {

const OpenDocument* DocumentStore::find(std::string_view uri) const {
  auto entry = entries_.find(uri);
  return entry == entries_.end() ? nullptr : &entry->second;
}

const OpenDocument& DocumentStore::store(std::string_view uri, std::string_view text) {
  auto entry = entries_.find(uri);
  if (entry != entries_.end()) {
    // Copy first, so that a failed copy leaves the old text and its parse in place.
    std::string copy(text);
    entry->second.parsed.reset();
    entry->second.lines.reset();
    entry->second.token_checkpoints.reset();
    entry->second.text.swap(copy);
    return entry->second;
  }
  std::string key(uri);
  OpenDocument document{std::string(uri), std::string(text), std::nullopt, std::nullopt, std::nullopt};
  return entries_.emplace(std::move(key), std::move(document)).first->second;
}

void DocumentStore::remove(std::string_view uri) {
  auto entry = entries_.find(uri);
  if (entry != entries_.end()) entries_.erase(entry);
}

std::size_t DocumentStore::size() const { return entries_.size(); }

Result<const Document*> parsed_document(const OpenDocument& open) {
  if (!open.parsed) {
    // The general allocator, not a message arena: the parse outlives the message.
    auto document = parse(open.text, std::pmr::new_delete_resource());
    if (!document) return document.error();
    open.parsed.emplace(std::move(*document));
  }
  return &*open.parsed;
}

const LineIndex& line_index(const OpenDocument& open) {
  if (!open.lines) open.lines.emplace(open.text);
  return *open.lines;
}

}  // namespace kelv::lsp
