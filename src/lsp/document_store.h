// The open documents by URI. URIs are compared byte for byte as the client sent them;
// each entry owns copies of its URI and full text, made with the general allocator.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace kelv::lsp {

struct OpenDocument {
  std::string uri;
  std::string text;
};

class DocumentStore {
 public:
  // The entry for `uri`, or nullptr.
  const OpenDocument* find(std::string_view uri) const;
  // Inserts or replaces the text of `uri`. May throw std::bad_alloc, leaving the store as it was.
  void store(std::string_view uri, std::string_view text);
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

}  // namespace kelv::lsp
