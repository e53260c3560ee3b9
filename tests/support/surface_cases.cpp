// Reads tests/cases/surfaces.json with the program's own JSON reader.
#include "support/surface_cases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory_resource>
#include <sstream>

#include "json/json_reader.h"
#include "support/process.h"

namespace kelv::testing {
namespace {

// Turns the JSON table of cases into a list of SurfaceCase values, read on the first call of
// surface_cases and shared after that. read_cases parses the file into a local arena and read_case
// converts one entry at a time. Texts are copied into strings, because the arena and the file's
// text end with read_cases. Keys read through text_of directly must be present, while those read
// through optional_text may be missing.
std::string text_of(const JsonValue* value) { return std::string(value->as_string()); }

// A missing key gives nullopt, which stays distinct from a key whose text is empty.
std::optional<std::string> optional_text(const JsonValue& entry, std::string_view key) {
  const JsonValue* value = entry.get(key);
  if (value == nullptr) return std::nullopt;
  return text_of(value);
}

// Two digits make one byte, so "410a" gives "A" and a line feed.
std::string bytes_from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string severity_word(std::int64_t severity) {
  return severity == 1 ? "error" : severity == 2 ? "warning" : "note";
}

// Positions are stored counting from 0 and printed from 1: fields 0, 4 and severity 1 with message
// "m" give "1:5: error: m". Items 2 and 3 are not used.
std::vector<std::string> diagnostic_lines(const JsonValue& list) {
  std::vector<std::string> lines;
  for (const JsonValue& each : list.items()) {
    auto fields = each.items();
    lines.push_back(std::to_string(fields[0].as_integer() + 1) + ":" + std::to_string(fields[1].as_integer() + 1) +
                    ": " + severity_word(fields[4].as_integer()) + ": " + std::string(fields[5].as_string()));
  }
  return lines;
}

SurfaceCase read_case(const JsonValue& entry) {
  SurfaceCase each;
  each.name = text_of(entry.get("name"));
  each.operation = text_of(entry.get("operation"));
  // input_hex takes precedence, and "input" is required only when it is absent.
  if (const JsonValue* hex = entry.get("input_hex")) {
    each.input = bytes_from_hex(hex->as_string());
  } else {
    each.input = text_of(entry.get("input"));
  }
  each.output = optional_text(entry, "output");
  each.warning = optional_text(entry, "warning");
  each.error = optional_text(entry, "error");
  if (const JsonValue* place = entry.get("place")) {
    auto items = place->items();
    // Unlike the diagnostics, the pair is kept as stored, with nothing added.
    each.place = {static_cast<unsigned>(items[0].as_integer()), static_cast<unsigned>(items[1].as_integer())};
  }
  if (const JsonValue* list = entry.get("diagnostics")) each.diagnostics = diagnostic_lines(*list);
  return each;
}

std::vector<SurfaceCase> read_cases() {
  std::ifstream file(source_path("tests/cases/surfaces.json"), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::string json = text.str();
  std::pmr::monotonic_buffer_resource arena;
  auto table = read_json(json, &arena);
  if (!table.ok()) {
    // The failure is recorded without stopping the test, which goes on with an empty list.
    ADD_FAILURE() << "tests/cases/surfaces.json: " << error_name(table.error());
    return {};
  }
  std::vector<SurfaceCase> cases;
  for (const JsonValue& entry : table->get("cases")->items()) cases.push_back(read_case(entry));
  return cases;
}

}  // namespace

// The list is kept even when reading failed, so only the first caller records the failure.
const std::vector<SurfaceCase>& surface_cases() {
  static const std::vector<SurfaceCase> cases = read_cases();
  return cases;
}

std::string surface_option(const std::string& operation) {
  if (operation == "to_json") return "--to-json";
  if (operation == "from_json") return "--from-json";
  return "--" + operation;
}

}  // namespace kelv::testing
