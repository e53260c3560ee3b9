// kelv.loads: the JSON of a Kelv text built as Python objects, straight from the events of
// the conversion to JSON (notation/json_converter.h), so that the data equals json.loads of
// what `lsp-kelv --to-json` writes, with no JSON text in between.
#pragma once

#include "python_api.h"

#include <string_view>

namespace kelv::python {

// The value of `text` (UTF-8, no byte-order mark, within the input bound), or nullptr with
// a Python error set: KelvError ParseError or OutOfMemory, or MemoryError. Values the
// data does not hold as written (dropped, or padded with null) give a RoundTripWarning in
// the command line's words. Holds the GIL throughout, since it makes Python objects as it
// reads.
PyObject* load_text(std::string_view text);

}  // namespace kelv::python
