// The C functions the WebAssembly module exports, for the JavaScript package beside it: the
// conversions and the check of include/kelv/kelv.h, and the language server fed one message
// at a time. Nothing here converts or serves by itself; it only moves bytes across.
//
// The ABI (all sizes and offsets in bytes, pointers into the module's memory):
//
//   kelv_alloc(size) -> ptr           a buffer for an input; 0 when there is no memory
//   kelv_free(ptr)                    frees a buffer that was not handed to a call that takes it
//
//   kelv_run(operation, ptr, size) -> 0 when the operation gave its result, 1 when it failed.
//       operation: 0 from_json, 1 to_json, 2 format, 3 compress, 4 check. The input stays the
//       caller's (free it after). Until the next kelv_run:
//   kelv_output() / kelv_output_size()     the result's bytes, exactly as the command line
//       writes them; for check, a JSON array with one array per diagnostic:
//       [line, character, endLine, endCharacter, severity, message, code] (zero-based,
//       columns in bytes, severity 1 error, 2 warning, 3 information, code "" when none)
//   kelv_warning() / kelv_warning_size()   from_json's round-trip warning; size 0 when none
//   kelv_error() / kelv_error_size()       the error name when it failed (e.g. "ParseError")
//   kelv_error_line() / kelv_error_column()  where, zero-based; -1 when the input shows no place
//
//   kelv_server_create() -> server         a language server in its initial state; 0 when
//       there is no memory
//   kelv_server_receive(server, ptr, size, more_waiting) -> size of the bytes it wrote
//       Handles one message body (the JSON text, without its Content-Length header). The
//       buffer, from kelv_alloc, is taken over: do not free it. `more_waiting` (0 or 1)
//       says that the caller already holds the next message, so that diagnostics due after
//       a change may wait for it, as the standard-streams server does when more input is
//       there. The bytes written, framed exactly as on standard output, are at
//       kelv_server_output(server) until the next call on this server.
//   kelv_server_finish(server) -> size    the input has ended: sends diagnostics still due
//   kelv_server_ended(server) -> 1 once a shutdown has been answered (no message is read
//       after it); "exit" ends the module itself through proc_exit, as it ends the process
//   kelv_server_destroy(server)
//
// A failed allocation stops the module (see base/out_of_memory.h): the caller must then
// discard the instance, memory and all.
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "kelv/kelv.h"
#include "lsp/server_core.h"

#define KELV_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

enum class Operation : std::int32_t { from_json, to_json, format, compress, check };

// The last result, kept until the next run so that the caller can copy it out.
struct LastRun {
  std::optional<kelv::TextResult> text;
  std::string check_output;
  std::string_view output;
  std::string_view warning;
  std::string_view error;
  std::int32_t error_line = -1;
  std::int32_t error_column = -1;
};

LastRun& last_run() {
  static LastRun run;
  return run;
}

void keep_failure(LastRun& run, const kelv::Failure& failure) {
  run.error = failure.name;
  if (failure.where) {
    run.error_line = static_cast<std::int32_t>(failure.where->line);
    run.error_column = static_cast<std::int32_t>(failure.where->column);
  }
}

std::int32_t keep_text(LastRun& run, kelv::TextResult result) {
  run.text.emplace(std::move(result));
  if (!run.text->ok()) {
    keep_failure(run, run.text->failure());
    return 1;
  }
  run.output = run.text->text();
  if (run.text->warning()) run.warning = *run.text->warning();
  return 0;
}

void write_diagnostic(const kelv::Diagnostic& each, kelv::OutputBuffer& out) {
  out.append('[');
  out.append_unsigned(each.start.line);
  out.append(',');
  out.append_unsigned(each.start.column);
  out.append(',');
  out.append_unsigned(each.end.line);
  out.append(',');
  out.append_unsigned(each.end.column);
  out.append(',');
  out.append_unsigned(static_cast<std::uint64_t>(each.severity));
  out.append(',');
  kelv::write_json_string(each.message, out);
  out.append(',');
  kelv::write_json_string(each.code, out);
  out.append(']');
}

std::int32_t keep_check(LastRun& run, std::string_view text) {
  kelv::CheckResult result = kelv::check(text);
  if (!result.ok()) {
    keep_failure(run, result.failure());
    // The failure's name lives in the result, which ends here: keep a copy.
    run.check_output = std::string(run.error);
    run.error = run.check_output;
    return 1;
  }
  kelv::OutputBuffer out;
  out.append('[');
  bool first = true;
  for (const kelv::Diagnostic& each : result.diagnostics()) {
    if (!first) out.append(',');
    first = false;
    write_diagnostic(each, out);
  }
  out.append(']');
  auto written = out.take();
  if (!written.ok()) {
    run.error = "OutOfMemory";
    return 1;
  }
  run.check_output.assign(written->data(), written->size());
  run.output = run.check_output;
  return 0;
}

// One language server and the bytes it wrote for the last call.
struct WasmServer {
  kelv::lsp::Server server;
  kelv::lsp::ServerCore core{server};
  std::string written;
};

}  // namespace

KELV_EXPORT(kelv_alloc) char* kelv_alloc(std::uint32_t size) { return new (std::nothrow) char[size == 0 ? 1 : size]; }
KELV_EXPORT(kelv_free) void kelv_free(char* buffer) { delete[] buffer; }

KELV_EXPORT(kelv_run) std::int32_t kelv_run(std::int32_t operation, const char* input, std::uint32_t size) {
  LastRun& run = last_run();
  run = LastRun{};
  std::string_view text(input, size);
  switch (static_cast<Operation>(operation)) {
    case Operation::from_json: return keep_text(run, kelv::from_json(text));
    case Operation::to_json: return keep_text(run, kelv::to_json(text));
    case Operation::format: return keep_text(run, kelv::format(text));
    case Operation::compress: return keep_text(run, kelv::compress(text));
    case Operation::check: return keep_check(run, text);
  }
  run.error = "Unexpected";
  return 1;
}

KELV_EXPORT(kelv_output) const char* kelv_output() { return last_run().output.data(); }
KELV_EXPORT(kelv_output_size) std::uint32_t kelv_output_size() { return static_cast<std::uint32_t>(last_run().output.size()); }
KELV_EXPORT(kelv_warning) const char* kelv_warning() { return last_run().warning.data(); }
KELV_EXPORT(kelv_warning_size) std::uint32_t kelv_warning_size() { return static_cast<std::uint32_t>(last_run().warning.size()); }
KELV_EXPORT(kelv_error) const char* kelv_error() { return last_run().error.data(); }
KELV_EXPORT(kelv_error_size) std::uint32_t kelv_error_size() { return static_cast<std::uint32_t>(last_run().error.size()); }
KELV_EXPORT(kelv_error_line) std::int32_t kelv_error_line() { return last_run().error_line; }
KELV_EXPORT(kelv_error_column) std::int32_t kelv_error_column() { return last_run().error_column; }

KELV_EXPORT(kelv_server_create) WasmServer* kelv_server_create() {
  auto* server = new (std::nothrow) WasmServer();
  if (server == nullptr) return nullptr;
  server->server.write_bytes = [server](std::string_view bytes) {
    server->written.append(bytes);
    return kelv::Status{};
  };
  return server;
}

KELV_EXPORT(kelv_server_receive)
std::uint32_t kelv_server_receive(WasmServer* server, char* body, std::uint32_t size, std::int32_t more_waiting) {
  server->written.clear();
  kelv::lsp::MessageBuffer buffer{std::unique_ptr<char[]>(body), size};
  server->core.receive(std::move(buffer), more_waiting != 0);
  return static_cast<std::uint32_t>(server->written.size());
}

KELV_EXPORT(kelv_server_finish) std::uint32_t kelv_server_finish(WasmServer* server) {
  server->written.clear();
  server->core.finish();
  return static_cast<std::uint32_t>(server->written.size());
}

KELV_EXPORT(kelv_server_output) const char* kelv_server_output(WasmServer* server) { return server->written.data(); }
KELV_EXPORT(kelv_server_ended) std::int32_t kelv_server_ended(WasmServer* server) { return server->core.ended() ? 1 : 0; }
KELV_EXPORT(kelv_server_destroy) void kelv_server_destroy(WasmServer* server) { delete server; }
