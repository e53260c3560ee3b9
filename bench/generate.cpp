// Writes large, realistic Kelv documents for the benchmarks: an object array with nested
// schemas, a single object holding a long array of records, a headerless plain array, and a
// dense object array of short records.
// Usage: generate FORM BYTES > file, FORM being object-array, single-object, plain-array or
// dense.
// The output is deterministic and a little under BYTES long.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::uint64_t state = 88172645463325252ull;

std::uint64_t next_random() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::uint64_t below(std::uint64_t bound) { return next_random() % bound; }

const char* const kFirst[] = {"Alice", "Bob", "Chidi", "Dana", "Emil", "Fatima", "Grace", "Hiro", "Ines", "Jonas"};
const char* const kLast[] = {"Smith", "Okafor", "Lee", "Novak", "Garcia", "Tanaka", "Berg", "Rossi"};
const char* const kCities[] = {"Lisbon", "Oslo", "Nairobi", "Osaka", "Quito", "San Jose", "Kraków", "Tromsø"};
const char* const kStreets[] = {"Main St 4", "Elm Road 17", "Rua Augusta 120", "Storgata 3b", "Ring 9"};
const char* const kTags[] = {"new", "vip", "beta", "eu", "returning", "wholesale", "gift"};
const char* const kNotes[] = {"call before noon", "prefers \\\"email\\\"", "left, then came back",
                              "likes the blue one", "pays by card; no cash"};

template <std::size_t N>
const char* pick(const char* const (&list)[N]) {
  return list[below(N)];
}

void number(std::string& out, bool fraction) {
  out += std::to_string(below(100000));
  if (fraction) {
    out += '.';
    out += std::to_string(10 + below(90));
  }
}

// One customer record as a tuple; the schema is kCustomerSchema.
constexpr std::string_view kCustomerSchema =
    "{id@int, name@str, email, active@bool, score@float,\n"
    " address@{street, city, zip@int},\n"
    " tags@[str], orders@[{sku, qty@int, price@float}], note}";

void customer(std::string& out, std::uint64_t id) {
  const char* first = pick(kFirst);
  out += '(';
  out += std::to_string(id);
  out += ", ";
  out += first;
  out += ' ';
  out += pick(kLast);
  out += ", \"";
  out += first;
  out += '.';
  out += std::to_string(id);
  out += "@example.org\", ";
  out += below(2) ? "true" : "false";
  out += ", ";
  number(out, true);
  out += ", (";
  out += pick(kStreets);
  out += ", ";
  out += pick(kCities);
  out += ", ";
  number(out, false);
  out += "), [";
  for (std::uint64_t i = 0, n = below(4); i < n; ++i) {
    if (i) out += ", ";
    out += pick(kTags);
  }
  out += "], [";
  for (std::uint64_t i = 0, n = below(4); i < n; ++i) {
    if (i) out += ", ";
    out += "(SKU-";
    out += std::to_string(below(9000) + 1000);
    out += ", ";
    number(out, false);
    out += ", ";
    number(out, true);
    out += ')';
  }
  out += "], ";
  if (below(3) == 0) {
    out += '"';
    out += pick(kNotes);
    out += '"';
  } else {
    // No note: an omitted last value needs a comma of its own, since a comma right before
    // the ")" adds no value and the tuple would hold one value fewer than its schema.
    out += ',';
  }
  out += ')';
}

void plain_value(std::string& out) {
  switch (below(6)) {
    case 0: number(out, false); break;
    case 1: number(out, true); break;
    case 2: out += '"'; out += pick(kNotes); out += '"'; break;
    case 3: out += pick(kCities); break;
    case 4: out += below(2) ? "true" : "false"; break;
    default:
      out += '[';
      number(out, false);
      out += ", ";
      out += pick(kTags);
      out += ']';
      break;
  }
}

// One short record of the dense form: thirteen nodes in about seventy bytes.
constexpr std::string_view kDenseSchema = "{id@int, name, city, qty@int, price@float, ok@bool, code, "
                                          "day@int, tag, rank@int, kind, size@int}";

void dense_record(std::string& out, std::uint64_t id) {
  out += '(';
  out += std::to_string(id);
  out += ", ";
  out += pick(kFirst);
  out += ", ";
  out += pick(kCities);
  out += ", ";
  number(out, false);
  out += ", ";
  out += std::to_string(below(1000));
  out += '.';
  out += std::to_string(below(10));
  out += ", ";
  out += below(2) ? "true" : "false";
  out += ", X";
  out += std::to_string(below(100));
  out += ", ";
  out += std::to_string(1 + below(31));
  out += ", ";
  out += pick(kTags);
  out += ", ";
  out += std::to_string(below(10));
  out += ", ";
  out += below(2) ? "a" : "b";
  out += ", ";
  out += std::to_string(below(100));
  out += ')';
}

int fail_usage() {
  std::fputs("usage: generate object-array|single-object|plain-array|dense BYTES\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail_usage();
  std::string_view form = argv[1];
  std::size_t target = std::strtoull(argv[2], nullptr, 10);
  std::string out;
  out.reserve(target + 4096);
  const std::size_t room = 1024;  // kept free for the closing text
  if (form == "object-array") {
    out += "/* customers, exported nightly */\n[";
    out += kCustomerSchema;
    out += "]:\n";
    for (std::uint64_t id = 1; out.size() + room < target; ++id) {
      if (id % 50 == 1) out += "/* batch " + std::to_string(id / 50) + " */\n";
      if (id > 1) out += ",\n";
      customer(out, id);
    }
    out += '\n';
  } else if (form == "single-object") {
    out += "{catalog, version@float, customers@[";
    out += kCustomerSchema;
    out += "]}:\n(Main catalog, 2.1, [\n";
    for (std::uint64_t id = 1; out.size() + room < target; ++id) {
      if (id > 1) out += ",\n";
      out += "    ";
      customer(out, id);
      if (id % 40 == 0) out += " /* page " + std::to_string(id / 40) + " */";
    }
    out += "\n])\n";
  } else if (form == "dense") {
    // Short values packed tightly: the most nodes per byte of the realistic forms.
    out += '[';
    out += kDenseSchema;
    out += "]:\n";
    for (std::uint64_t id = 1; out.size() + room < target; ++id) {
      if (id > 1) out += ",\n";
      dense_record(out, id);
    }
    out += '\n';
  } else if (form == "plain-array") {
    out += "/* readings */\n[";
    for (std::uint64_t i = 1; out.size() + room < target; ++i) {
      if (i > 1) out += i % 8 == 1 ? ",\n " : ", ";
      plain_value(out);
    }
    out += "]\n";
  } else {
    return fail_usage();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
