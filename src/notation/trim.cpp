// Trimming of value texts. A blank or tab that a backslash escapes belongs to the value:
// dropping it would leave a bare backslash that escapes whatever is written next.
#include "notation/trim.h"

#include "base/blanks.h"

namespace kelv {
namespace {

// True when the byte at `index` is preceded by an odd number of backslashes, counting no
// further back than `begin`.
bool is_escaped(std::string_view text, std::size_t begin, std::size_t index) {
  std::size_t backslashes = 0;
  while (index > begin && text[index - 1] == '\\') {
    --index;
    ++backslashes;
  }
  return backslashes % 2 == 1;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_blank(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && is_blank(text[end - 1]) && !is_escaped(text, begin, end - 1)) --end;
  return text.substr(begin, end - begin);
}

}  // namespace kelv
