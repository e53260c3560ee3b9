// The answer to "initialize": the server's capabilities and name. Every client gets the
// same base; providers and forms that a client declared it can use are added for it alone.
#pragma once

#include <memory_resource>

#include "json/json_value.h"
#include "lsp/client_capabilities.h"

namespace kelv::lsp {

// A client that declares nothing gets exactly the base result. Throws std::bad_alloc.
JsonValue initialize_result(std::pmr::memory_resource* memory, const ClientCapabilities& client = {});

}  // namespace kelv::lsp
