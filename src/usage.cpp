// The usage text and the terminal hints. Hints go to standard error, so that standard
// output still carries only the product, and only when standard input is a terminal:
// editors and scripts use pipes and never see them.
#include "usage.h"

#include <initializer_list>

#include "platform/platform.h"

namespace kelv {

// Serves the help text as a view of one string literal, which lives for the whole run, so nothing
// is allocated and the view never dangles. The two hint writers below share no state with it or
// each other and can run in any order. Neither looks at standard input itself: the caller must
// have found a terminal there first.
std::string_view usage_text() {
  return "Usage: lsp-kelv MODE < input > output\n"
         "       lsp-kelv --check [FILE...]\n"
         "       lsp-kelv [--stdio]\n"
         "\n"
         "Reads the whole of standard input (at most 16 MiB) and writes the result to\n"
         "standard output:\n"
         "  --format      Kelv text in the pretty layout\n"
         "  --compress    Kelv text on one compact line\n"
         "  --to-json     Kelv text to JSON\n"
         "  --from-json   JSON to Kelv text\n"
         "  --version     print the version\n"
         "  --help, -h    print this text\n"
         "\n"
         "lsp-kelv --check [FILE...] lists the diagnostics of each file (standard input when\n"
         "none is named) as FILE:LINE:COLUMN: error: MESSAGE; exit status 0 when there are\n"
         "none, 1 when there are some, 2 when a file cannot be read.\n"
         "\n"
         "With no mode, or with --stdio, it runs as a language server: an editor starts it\n"
         "and talks to it over standard input and output.\n"
         "Exit status: 0 on success, 1 on failure, reported as one line on standard error.\n"
         "\n"
         "More in README.md: beside the program in the release archives, or in\n"
         "share/doc/lsp-kelv/ under the installation prefix (/usr/share/doc/lsp-kelv/).\n";
}

// The result is dropped on purpose: a hint that cannot be written is no reason to stop, and the
// caller is not told.
void hint_server_waits_for_editor() {
  (void)platform::write_all(platform::Stream::error,
                            "lsp-kelv: this is a language server, waiting for an editor to talk to it on "
                            "standard input; `lsp-kelv --help` shows the converter's usage.\n");
}

// The key names come from the platform at run time, so the sentence goes out in three writes, in
// list order, without building a string. The literals are wrapped because a braced list in a
// range-for needs elements of one type.
void hint_conversion_reads_input() {
  for (std::string_view piece : {std::string_view("lsp-kelv: reading the text from standard input until end of input ("),
                                 platform::end_of_input_keys(), std::string_view(").\n")}) {
    (void)platform::write_all(platform::Stream::error, piece);
  }
}

}  // namespace kelv
