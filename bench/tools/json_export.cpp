// Writes a JSON array of records shaped like a database export (numbers, names with
// non-ASCII letters, nested address objects, arrays of order objects, tags, nulls and
// escaped text) to standard output, as many records as fit in the given number of bytes.
// The output is the same on every run. With "optional" after the size, every third record
// from the first on lacks its email, as exports of optional columns do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

std::mt19937_64 random_bits(20261216);

std::uint64_t below(std::uint64_t bound) { return random_bits() % bound; }

const char* pick(const char* const* list, std::size_t count) { return list[below(count)]; }

std::string amount() {
  std::uint64_t cents = below(100000);
  return std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + std::to_string(cents % 10 + 1);
}

std::string record(std::uint64_t id, bool optional) {
  static const char* const kFirst[] = {"Alice", "Bob", "Chlo\xC3\xA9", "Dmitri", "Eva", "Farid", "Grace", "Hiro", "In\xC3\xAAs", "Jonas"};
  static const char* const kLast[] = {"Smith", "Okafor", "M\xC3\xBCller", "Tanaka", "Silva", "Novak", "Haddad", "Larsen"};
  static const char* const kCities[] = {"Springfield", "Lyon", "\xC5\x8Csaka", "Troms\xC3\xB8", "Austin", "Porto"};
  static const char* const kTags[] = {"new", "vip", "eu", "us", "beta", "trial"};
  std::string r = "{\"id\":" + std::to_string(id);
  r += ",\"name\":\"" + std::string(pick(kFirst, 10)) + " " + pick(kLast, 8) + "\"";
  if (!optional || id % 3 != 1) r += ",\"email\":\"user" + std::to_string(id) + "@example.com\"";
  r += std::string(",\"active\":") + (below(10) < 7 ? "true" : "false");
  r += ",\"score\":" + amount();
  r += ",\"tags\":[";
  for (std::uint64_t i = 0, n = below(4); i < n; ++i) r += std::string(i ? "," : "") + "\"" + pick(kTags, 6) + "\"";
  r += "],\"address\":{\"street\":\"" + std::to_string(1 + below(999)) + " Main St\",\"city\":\"" + pick(kCities, 6) +
       "\",\"zip\":\"" + std::to_string(10000 + below(90000)) + "\"}";
  r += ",\"orders\":[";
  for (std::uint64_t i = 0, n = below(4); i < n; ++i) {
    r += std::string(i ? "," : "") + "{\"order_id\":" + std::to_string(id * 10 + i) + ",\"amount\":" + amount() +
         ",\"items\":" + std::to_string(1 + below(9)) + "}";
  }
  r += std::string("],\"note\":") + (below(2) ? "null" : "\"line one\\nline \\\"two\\\"\"") + "}";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "optional")) {
    std::fprintf(stderr, "usage: json_export BYTES [optional]\n");
    return 2;
  }
  const bool optional = argc == 3;
  const std::uint64_t limit = std::strtoull(argv[1], nullptr, 10);
  std::string out = "[";
  for (std::uint64_t id = 1;; ++id) {
    std::string next = (id > 1 ? "," : "") + record(id, optional);
    if (out.size() + next.size() + 1 > limit) break;
    out += next;
  }
  out += "]";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
