// The floor that the conversion figures are divided by: read all of standard input the way
// lsp-kelv does (into one buffer of room for the largest input, in 4096-byte reads) and
// write it to standard output unchanged. No conversion can do less.
#include <cstdio>
#include <string>

#include <unistd.h>

int main() {
  std::string input;
  input.reserve(std::size_t{16} * 1024 * 1024);
  char chunk[4096];
  for (ssize_t got; (got = read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(got));
  for (std::size_t done = 0; done < input.size();) {
    ssize_t put = write(1, input.data() + done, input.size() - done);
    if (put <= 0) return 1;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}
