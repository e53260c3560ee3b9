// What the program says to a person at a terminal: the usage text of --help, and the
// one-line hints written when standard input is a terminal instead of a pipe.
#pragma once

#include <string_view>

namespace kelv {

// The usage text, ending in a line feed.
std::string_view usage_text();

// Tells a person who started the server by hand that it waits for an editor.
void hint_server_waits_for_editor();
// Tells a person that a conversion reads standard input until end of input.
void hint_conversion_reads_input();

}  // namespace kelv
