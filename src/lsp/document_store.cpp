// The open-document store: owned copies of URIs and texts on the general allocator, so
// that they outlive the message that brought them.
#include "lsp/document_store.h"

namespace kelv::lsp {

const OpenDocument* DocumentStore::find(std::string_view uri) const {
  auto entry = entries_.find(uri);
  return entry == entries_.end() ? nullptr : &entry->second;
}

void DocumentStore::store(std::string_view uri, std::string_view text) {
  auto entry = entries_.find(uri);
  if (entry != entries_.end()) {
    // Copy first, so that a failed copy leaves the old text in place.
    std::string copy(text);
    entry->second.text.swap(copy);
    return;
  }
  std::string key(uri);
  OpenDocument document{std::string(uri), std::string(text)};
  entries_.emplace(std::move(key), std::move(document));
}

void DocumentStore::remove(std::string_view uri) {
  auto entry = entries_.find(uri);
  if (entry != entries_.end()) entries_.erase(entry);
}

std::size_t DocumentStore::size() const { return entries_.size(); }

}  // namespace kelv::lsp
