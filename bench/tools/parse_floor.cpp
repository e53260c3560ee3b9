// The floor of the bench of --check: what checking a text cannot do without. Reads the text
// from standard input as --check does, parses it once, and writes the lines --check wrote
// for it (the file named by the argument, loaded first) to standard output. Built against
// the release library by bench/cases/check.sh.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory_resource>
#include <string>

#include "input_text.h"
#include "notation/parser.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_floor LINES_FILE < text\n");
    return 2;
  }
  std::ifstream lines_file(argv[1], std::ios::binary);
  std::string lines((std::istreambuf_iterator<char>(lines_file)), std::istreambuf_iterator<char>());
  std::string text;
  if (!kelv::read_text(kelv::platform::read_input, text).ok()) return 1;
  auto document = kelv::parse(text, std::pmr::get_default_resource());
  if (!document.ok()) return 1;
  if (!kelv::platform::write_all(kelv::platform::Stream::output, lines).ok()) return 1;
  document->release();
  return 0;
}
