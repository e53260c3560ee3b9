// library_convert MODE < in > out: a program of a library user's, reading its input as
// lsp-kelv does and converting it through the public C++ functions (MODE: to-json,
// from-json, format, compress), so that the library's cost is timed beside the command
// line's on the same text.
#include <kelv/kelv.h>

#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "to-json";
  std::string input;
  input.reserve(kelv::kMaxTextSize + 1);
  char chunk[1 << 16];
  for (ssize_t got; (got = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(got));
  kelv::TextResult result = mode == "from-json" ? kelv::from_json(input)
                            : mode == "format"  ? kelv::format(input)
                            : mode == "compress" ? kelv::compress(input)
                                                 : kelv::to_json(input);
  if (!result) return std::fprintf(stderr, "error: %s\n", result.failure().name.c_str()), 1;
  std::fwrite(result.text().data(), 1, result.text().size(), stdout);
}
