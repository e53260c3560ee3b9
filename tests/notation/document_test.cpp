// The flat document tree: nodes in pre-order with the ends of their subtrees, children
// walked as siblings, and tokens given back with the line and column the lexer gave them.
#include "notation/document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "notation/lexer.h"
#include "notation/parser.h"
#include "support/kelv_text_generator.h"

namespace kelv {
namespace {

// Each node in array order: its index, kind, text and where its subtree ends.
std::vector<std::string> records(const Document& document) {
  std::vector<std::string> out;
  std::vector<Node> pending{document.root()};
  while (!pending.empty()) {
    Node node = pending.back();
    pending.pop_back();
    out.push_back(std::to_string(node.index()) + " " + std::to_string(static_cast<int>(node.kind())) + " '" +
                  std::string(node.text()) + "' " + std::to_string(node.subtree_end()));
    std::vector<Node> children(node.children().begin(), node.children().end());
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

TEST(DocumentTree, KeepsNodesInPreOrderWithTheirSubtreeEnds) {
  auto document = parse("{a@[int],b}:(1,(x,,y),,)", std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  // Kinds: 0 document, 1 schema, 2 field, 3 scalar_type, 4 array_type, 7 tuple, 9 scalar.
  EXPECT_EQ(records(*document), (std::vector<std::string>{
                                    "0 0 '{' 13",
                                    "1 1 '{' 6",
                                    "2 2 'a' 5",
                                    "3 4 '[' 5",
                                    "4 3 'int' 5",
                                    "5 2 'b' 6",
                                    "6 7 '(' 13",
                                    "7 9 '1' 8",
                                    "8 7 '(' 12",
                                    "9 9 'x' 10",
                                    "10 9 '' 11",
                                    "11 9 'y' 12",
                                    "12 9 '' 13",
                                }));
}

TEST(DocumentTree, WalksChildrenAsSiblings) {
  auto document = parse("(1,(2,3),[4],5)", std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  Node tuple = document->root().first_child();
  std::vector<std::string> texts;
  for (Node child : tuple.children()) texts.emplace_back(child.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "(", "[", "5"}));
  EXPECT_EQ(tuple.child_count(), 4u);
  EXPECT_EQ(tuple.last_child().text(), "5");
  EXPECT_EQ(tuple.children().rest().front().last_descendant().text(), "3");
  EXPECT_FALSE(tuple.last_child().has_children());
  EXPECT_EQ(document->root().children().size(), 1u);
}

// Every node's token is the lexer's token at its offset: same text, kind, line and column,
// over line feeds, carriage returns and tokens that span lines. An omitted value keeps the
// place of the comma after the gap, with no text.
TEST(DocumentTree, GivesBackTheLexersTokens) {
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    std::string text = testing::Generator(seed).text();
    std::map<std::uint32_t, Token> lexed;
    Lexer lexer(text);
    for (Token token = lexer.next();; token = lexer.next()) {
      lexed.emplace(token.start_offset, token);
      if (token.kind == TokenKind::eof) break;
    }
    auto document = parse(text, std::pmr::get_default_resource());
    ASSERT_TRUE(document.ok());
    std::vector<Node> pending{document->root()};
    while (!pending.empty()) {
      Node node = pending.back();
      pending.pop_back();
      for (Node child : node.children()) pending.push_back(child);
      Token token = node.token();
      ASSERT_TRUE(lexed.count(token.start_offset)) << text;
      Token expected = lexed.at(token.start_offset);
      if (node.kind() == NodeKind::scalar && token.text.empty()) expected.text = expected.text.substr(0, 0);
      EXPECT_EQ(token.text, expected.text) << text;
      EXPECT_EQ(token.text.data(), expected.text.data()) << text;
      EXPECT_EQ(token.kind, expected.kind) << text;
      EXPECT_EQ(token.line, expected.line) << text;
      EXPECT_EQ(token.column, expected.column) << text;
    }
  }
}

TEST(DocumentTree, PlacesTokensAfterCarriageReturnsAndMultiLineTokens) {
  auto document = parse("{a,\r\nb}:\r\n(\"x\ny\", /*c\n*/ 2)", std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  std::vector<std::string> places;
  std::vector<Node> pending{document->root()};
  while (!pending.empty()) {
    Node node = pending.back();
    pending.pop_back();
    std::vector<Node> children(node.children().begin(), node.children().end());
    pending.insert(pending.end(), children.rbegin(), children.rend());
    Token token = node.token();
    places.push_back(std::to_string(token.line) + ":" + std::to_string(token.column) + "-" +
                     std::to_string(token.end_line()) + ":" + std::to_string(token.end_column()));
  }
  // A carriage return is a byte of its line; only line feeds begin lines.
  EXPECT_EQ(places, (std::vector<std::string>{"0:0-0:1", "0:0-0:1", "0:1-0:2", "1:0-1:1", "2:0-2:1", "2:1-3:2",
                                              "4:3-4:4"}));
}

// A token of 64 KiB or more keeps its length beside the node.
TEST(DocumentTree, KeepsTheLengthOfLongTokens) {
  std::string text = "(a,\"";
  text.append(70000, 'x');
  text += "\",b)";
  auto document = parse(text, std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  std::vector<std::size_t> sizes;
  for (Node value : document->root().first_child().children()) sizes.push_back(value.text().size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 70002, 1}));
}

// The densest realistic text (short records of short values, about one node per five
// bytes) takes at most three bytes of tree per byte of text, line starts included.
TEST(DocumentTree, TakesAtMostThreeBytesPerByteOfADenseText) {
  std::string text = "[{id@int, name, city, qty@int, ok@bool, code, tag, rank@int}]:\n";
  testing::Generator random(7);
  static const char* const kNames[] = {"Bob", "Ines", "Hiro", "Dana"};
  for (std::uint32_t id = 1; text.size() < 4 * 1024 * 1024; ++id) {
    if (id > 1) text += ",\n";
    text += '(';
    text += std::to_string(id);
    text += ", ";
    text += random.pick(kNames);
    text += ", Oslo, ";
    text += std::to_string(random.below(100));
    text += random.chance(50) ? ", true, X" : ", false, X";
    text += std::to_string(random.below(100));
    text += ", eu, ";
    text += std::to_string(random.below(10));
    text += ')';
  }
  auto document = parse(text, std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  ASSERT_FALSE(document->has_errors());
  EXPECT_GT(document->root().child_count(), 50000u);
  EXPECT_LE(document->tree_bytes(), 3 * text.size());
}

// The children of a node one by one, as a reader without the marks of wide nodes walks them.
struct WalkedChildren {
  std::vector<Node> nodes;

  explicit WalkedChildren(Node node) : nodes(node.children().begin(), node.children().end()) {}

  // The place of the last child starting at or before `offset`, or -1: the walk stops at the
  // first child starting after it.
  long last_starting_by(std::uint32_t offset) const {
    long found = -1;
    for (std::size_t i = 0; i < nodes.size() && nodes[i].start_offset() <= offset; ++i) found = static_cast<long>(i);
    return found;
  }
};

// Every walk that jumps by the marks of wide nodes ends where a child-by-child walk does,
// for every node with children and offsets at, just before and just after each child.
void expect_jumps_end_where_walks_do(std::string_view text, const std::string& name) {
  auto document = parse(text, std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok()) << name;
  const Tree& tree = *document->root().tree();
  for (std::uint32_t index = 0; index < tree.nodes.size(); ++index) {
    Node node(&tree, index);
    if (!node.has_children()) continue;
    WalkedChildren walked(node);
    const auto count = static_cast<std::uint32_t>(walked.nodes.size());
    ASSERT_EQ(node.child_count(), count) << name << ", node " << index;
    ASSERT_EQ(node.last_child(), walked.nodes.back()) << name << ", node " << index;
    for (std::uint32_t place : {0u, 1u, 63u, 64u, 65u, 128u, 200u, count - 1, count, count + 64}) {
      Node expected = place < count ? walked.nodes[place] : Node{};
      ASSERT_EQ(node.child_at(place), expected) << name << ", node " << index << ", place " << place;
    }
    std::vector<std::uint32_t> offsets{0, UINT32_MAX};
    for (Node child : walked.nodes) {
      offsets.push_back(child.start_offset());
      offsets.push_back(child.start_offset() + 1);
      if (child.start_offset() > 0) offsets.push_back(child.start_offset() - 1);
    }
    for (std::uint32_t offset : offsets) {
      long expected = walked.last_starting_by(offset);
      IndexedChild got = node.last_child_starting_by(offset);
      if (expected < 0) {
        ASSERT_FALSE(got.node.valid()) << name << ", node " << index << ", offset " << offset;
        continue;
      }
      ASSERT_EQ(got.node, walked.nodes[expected]) << name << ", node " << index << ", offset " << offset;
      ASSERT_EQ(got.place, expected) << name << ", node " << index << ", offset " << offset;
    }
  }
}

// `count` values in brackets, every few of them omitted, nested, or split by trivia.
std::string wide_list(testing::Generator& random, char open, char close, std::uint32_t count) {
  std::string out(1, open);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) out += random.chance(10) ? ",," : ",";
    if (random.chance(5)) random.trivia(out);
    out += random.chance(5) ? "(x, [1, 2])" : std::to_string(i);
  }
  out += close;
  return out;
}

// A wide text broken at a few places: the tree still follows the text.
std::string damaged(testing::Generator& random, std::string text) {
  static const char* const kStray[] = {"(", ")", "[", "]", "{", "}", ",", "\"", "@", ":"};
  for (int cut = 0; cut < 6 && !text.empty(); ++cut) {
    std::size_t at = random.below(static_cast<std::uint32_t>(text.size()));
    if (random.chance(50)) {
      text.erase(at, 1);
    } else {
      text.insert(at, random.pick(kStray));
    }
  }
  return text;
}

TEST(DocumentTree, JumpsOverTheChildrenOfWideNodesToWhereAWalkEnds) {
  testing::Generator random(11);
  std::vector<std::pair<std::string, std::string>> texts;
  for (std::uint32_t width : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u}) {
    texts.emplace_back("array of " + std::to_string(width), wide_list(random, '[', ']', width));
    texts.emplace_back("tuple of " + std::to_string(width), wide_list(random, '(', ')', width));
  }
  std::string rows = "[{a, b@[int], c}]:\n";
  for (int row = 0; row < 300; ++row) {
    rows += row > 0 ? ",\n(" : "(";
    rows += std::to_string(row) + ", " + wide_list(random, '[', ']', random.below(140)) + ", z)";
  }
  texts.emplace_back("object array with wide arrays in its rows", rows);
  std::string headerless;
  for (int entry = 0; entry < 400; ++entry) headerless += random.text() + "\n";
  texts.emplace_back("headerless entries of every form", headerless);
  for (int copy = 0; copy < 8; ++copy) {
    texts.emplace_back("damaged rows " + std::to_string(copy), damaged(random, rows));
    texts.emplace_back("damaged entries " + std::to_string(copy), damaged(random, headerless));
  }
  for (const auto& [name, text] : texts) expect_jumps_end_where_walks_do(text, name);
}

}  // namespace
}  // namespace kelv
