// Fuzzes the parse kept through edits: the input's head is a text, its last six bytes two
// edits of it (where, how many bytes go, which piece comes in). After each edit the kept
// parse, when the edit allowed one, must equal a fresh parse of the edited text in every
// node, line start, side table and failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "notation/parser.h"
#include "notation/reparse.h"

namespace {

// The third byte of an edit picks the piece by its upper five bits, which reach exactly these 32
// entries. Adding, removing or reordering entries changes what saved fuzz inputs mean.
constexpr std::string_view kPieces[] = {"",  "x", ",", "(", ")", "\"", "/*", "*/", "{", "}", "\n", "[", "]",
                                        "@", "\\", ":", " ", "1", "(1,2)", "é", "\r\n", "int", ",\n(", "a b",
                                        "true", "-", "/", "*", "\t", "((", "))", "\"\""};

// The four-iterator std::equal also compares lengths, so a missing or extra failure counts as a
// difference, as does a changed order.
bool same_failures(std::span<const kelv::ParseFailure> a, std::span<const kelv::ParseFailure> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const kelv::ParseFailure& x, const kelv::ParseFailure& y) {
    return x.message == y.message && x.line == y.line && x.column == y.column && x.end_line == y.end_line &&
           x.end_column == y.end_column && x.severity == y.severity;
  });
}

// Marks are looked up by node through each tree's own marks_of, so the two trees are compared by
// what a lookup yields. The size check comes first because the loop indexes both lists with one
// counter.
bool same_marks(const kelv::Tree& a, const kelv::Tree& b) {
  if (a.wide_nodes.size() != b.wide_nodes.size()) return false;
  for (std::size_t at = 0; at < a.wide_nodes.size(); ++at) {
    if (a.wide_nodes[at].node != b.wide_nodes[at].node) return false;
    auto x = a.marks_of(a.wide_nodes[at].node);
    auto y = b.marks_of(b.wide_nodes[at].node);
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
  }
  return true;
}

void check_same(const kelv::Document& kept, const kelv::Document& fresh, std::string_view text) {
  const kelv::Tree& a = *kept.root().tree();
  const kelv::Tree& b = *fresh.root().tree();
  bool nodes = std::equal(a.nodes.begin(), a.nodes.end(), b.nodes.begin(), b.nodes.end(),
                          [](const kelv::NodeRecord& x, const kelv::NodeRecord& y) {
                            return x.offset == y.offset && x.subtree_end == y.subtree_end && x.length == y.length &&
                                   x.kind == y.kind && x.token_kind == y.token_kind;
                          });
  kelv::fuzz::check(a.text == b.text && nodes, "kept nodes equal fresh ones", text);
  kelv::fuzz::check(a.line_starts == b.line_starts, "kept line starts equal fresh ones", text);
  kelv::fuzz::check(a.long_lengths == b.long_lengths && a.header_entries == b.header_entries && same_marks(a, b),
                    "kept side tables equal fresh ones", text);
  kelv::fuzz::check(same_failures(kept.failures(), fresh.failures()), "kept failures equal fresh ones", text);
}

}  // namespace

// Exactly six bytes give an empty text, where the first edit can only insert at 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kEditBytes = 6;
  if (size < kEditBytes) return 0;
  std::string text(reinterpret_cast<const char*>(data), size - kEditBytes);
  const std::uint8_t* edits = data + size - kEditBytes;
  // Declared before the documents that allocate from it, so it is destroyed after them.
  std::pmr::monotonic_buffer_resource memory;
  auto document = kelv::parse(text, &memory);
  kelv::fuzz::check(document.ok(), "parse succeeds");
  for (std::size_t at = 0; at < kEditBytes; at += 3) {
    kelv::TextEdit edit;
    // The modulus is size + 1, so an edit may also append at the very end. With a 10-byte text,
    // bytes 0x01 0x02 0x2B give start 258 % 11 = 5, removed 3 and piece 5, a double quote; the
    // text becomes 8 bytes long.
    edit.start = static_cast<std::uint32_t>(((edits[at] << 8) | edits[at + 1]) % (text.size() + 1));
    // Clamped to the bytes left after start, so the edit stays within the old text.
    edit.removed = std::min<std::uint32_t>(edits[at + 2] & 7, static_cast<std::uint32_t>(text.size()) - edit.start);
    std::string_view piece = kPieces[(edits[at + 2] >> 3) % std::size(kPieces)];
    edit.inserted = static_cast<std::uint32_t>(piece.size());
    // The edit is measured against the text before this replacement, while reparse_edit receives
    // the text after it.
    text.replace(edit.start, edit.removed, piece);
    auto kept = kelv::reparse_edit(*document, text, edit);
    kelv::fuzz::check(kept.ok(), "reparse succeeds");
    auto fresh = kelv::parse(text, &memory);
    kelv::fuzz::check(fresh.ok(), "parse succeeds");
    if (*kept) check_same(*document, *fresh, text);
    // The second edit starts from a full parse of the current text, even when the first was not
    // kept. The move must follow check_same, which still reads fresh.
    document = std::move(fresh);
  }
  return 0;
}
