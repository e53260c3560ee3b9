// What the client declared it can do, read once from the initialize params and kept for the
// run. A client that declares nothing gets the server's original answers on every count;
// each declared capability only adds to or reshapes what that client gets.
#pragma once

#include <cstdint>

#include "json/json_value.h"

namespace kelv::lsp {

// How "character" members count: bytes unless the client can take only UTF-16.
enum class PositionEncoding : std::uint8_t {
  unannounced,  // nothing declared: byte columns, and the initialize result names none
  utf8,         // byte columns, announced as "utf-8"
  utf16,        // UTF-16 code units both ways, announced as "utf-16"
};

// What completion does with the tab stops in its insert texts.
enum class SnippetMode : std::uint8_t {
  unmarked,    // nothing declared: the text keeps its tab stops, sent without a format
  snippet,     // the text keeps its tab stops, marked as a snippet
  plain_text,  // the client takes no snippets: the tab stops are left out
};

struct ClientCapabilities {
  PositionEncoding position_encoding = PositionEncoding::unannounced;
  SnippetMode completion = SnippetMode::unmarked;
  bool inlay_hints_in_range = false;     // textDocument.inlayHint: hints inside params.range only
  bool semantic_tokens_range = false;    // textDocument.semanticTokens.requests.range
  bool semantic_tokens_delta = false;    // textDocument.semanticTokens.requests.full.delta
  bool split_multiline_tokens = false;   // semantic tokens declared without multilineTokenSupport
  // textDocument.semanticTokens: a field name read in pieces is coloured as one name, and
  // the colouring goes on past the stray bytes that end it for other clients
  bool semantic_tokens = false;
  bool execute_command = false;          // workspace.executeCommand
  // textDocument.publishDiagnostics: the schema checks' warnings too, each finding of a check
  // with its "code"; a field name the parser read in pieces is one diagnostic; and a closed
  // document's diagnostics are cleared
  bool publish_diagnostics = false;
  // textDocument.synchronization: an open or change whose text holds a lone surrogate is kept;
  // changes come as ranged edits, and diagnostics of changes queued behind each other are
  // published once, for the last
  bool document_sync = false;
  // Navigation: each provider is announced, and its method answered, only when declared.
  bool definition = false;               // textDocument.definition
  bool document_highlight = false;       // textDocument.documentHighlight
  bool references = false;               // textDocument.references
  bool document_symbol = false;          // textDocument.documentSymbol
  bool hierarchical_symbols = false;     // ... with hierarchicalDocumentSymbolSupport: symbol trees
  bool folding_range = false;            // textDocument.foldingRange
  std::uint32_t folding_range_limit = 0;  // its rangeLimit; 0 when none is set
  bool selection_range = false;          // textDocument.selectionRange
  bool rename = false;                   // textDocument.rename
  bool code_action = false;              // textDocument.codeAction with codeActionLiteralSupport
  bool hover = false;                    // textDocument.hover: a value's breach of its type
};

// Reads params.capabilities; anything missing or of another shape declares nothing.
ClientCapabilities read_client_capabilities(const JsonValue& initialize_params);

}  // namespace kelv::lsp
