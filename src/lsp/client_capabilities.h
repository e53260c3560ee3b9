// What the client declared at initialize that decides which providers it is offered. A
// client that declares nothing gets the original answers; each navigation provider is
// announced, and its method answered, only for a client that declares the matching
// textDocument capability.
#pragma once

#include <cstdint>

#include "json/json_value.h"

namespace kelv::lsp {

struct ClientCapabilities {
  bool definition = false;
  bool document_highlight = false;
  bool references = false;
  bool document_symbol = false;
  bool hierarchical_symbols = false;  // DocumentSymbol trees rather than flat SymbolInformation
  bool folding_range = false;
  std::uint32_t folding_range_limit = 0;  // 0 when the client sets none
  bool selection_range = false;
  bool rename = false;
  bool code_action = false;  // with literal CodeAction support
};

// Reads params.capabilities.textDocument; whatever is missing or of another shape
// declares nothing.
ClientCapabilities read_client_capabilities(const JsonValue& params);

}  // namespace kelv::lsp
