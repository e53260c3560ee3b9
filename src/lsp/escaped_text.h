// A converted text written into a reply as it is made, as the body of a JSON string, so that
// the reply and the text are never both held whole. The text must be valid UTF-8 as a whole
// (see converted_text.h); a character that the end of one piece cuts waits for the next, so
// that no piece is checked or escaped with a character split.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/output_buffer.h"
#include "base/output_sink.h"

namespace kelv::lsp {

class EscapedText final : public OutputSink {
 public:
  explicit EscapedText(OutputBuffer& reply) : reply_(reply) {}

  // Never fails: once the text is known to be invalid, or the reply has failed, the rest is
  // only taken, so that the writer still learns whether its whole text fits its bound.
  Status write(std::string_view bytes) override;
  // Whether everything taken was valid UTF-8, no character left cut.
  bool valid() const { return valid_ && held_size_ == 0; }

 private:
  std::string_view complete_held(std::string_view bytes);
  void take(std::string_view piece);

  OutputBuffer& reply_;
  char held_[4] = {};  // the start of a character the last piece cut
  std::size_t held_size_ = 0;
  bool valid_ = true;
};

}  // namespace kelv::lsp
