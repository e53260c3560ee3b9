# Shared by the package checks: what every shipped binary must do, run where the user unpacked
# it. Source it after setting `source_dir` (the source tree) and `scratch` (an empty folder).

fail() { echo "$(basename "$0"): $*" >&2; exit 1; }

version="$(sed -n 's/^project(lsp-kelv VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"

# check_runs NAME RUNNER...: the binary (run as RUNNER...) prints the version and converts the
# sample exactly.
check_runs() {
  local name=$1; shift
  [ "$("$@" --version)" = "lsp-kelv $version" ] || fail "$name: --version"
  "$@" --to-json < "$source_dir/examples/people.kelv" > "$scratch/people.json" ||
    fail "$name: --to-json failed"
  cmp -s "$scratch/people.json" "$source_dir/tests/package/people.json" ||
    fail "$name: --to-json of examples/people.kelv differs"
}

# check_linux_static NAME BINARY [MACHINE]: an ELF executable for MACHINE (x86_64, the
# default, or aarch64) that loads no shared library, so it runs on any distribution.
check_linux_static() {
  local machine_name
  case "${3:-x86_64}" in
    x86_64) machine_name='Advanced Micro Devices X86-64' ;;
    aarch64) machine_name='AArch64' ;;
    *) fail "$1: no machine named ${3}" ;;
  esac
  [ -x "$2" ] || fail "$1: no executable $2"
  readelf -h "$2" | grep -q "Machine: *$machine_name\$" || fail "$1: not an ELF for ${3:-x86_64}"
  if readelf -d "$2" 2>/dev/null | grep -q NEEDED; then
    fail "$1: needs shared libraries: $(readelf -d "$2" | grep NEEDED | tr -s ' ' | tr '\n' ' ')"
  fi
}

# check_linux_runs NAME BINARY MACHINE: check_runs for a Linux binary, an aarch64 one under
# qemu-user.
check_linux_runs() {
  if [ "$3" = aarch64 ]; then
    check_runs "$1" "$source_dir/scripts/arm64" "$2"
  else
    check_runs "$1" "$2"
  fi
}

# check_windows_imports NAME EXE: every DLL the executable imports comes with Windows itself.
check_windows_imports() {
  local dll
  for dll in $(x86_64-w64-mingw32-objdump -p "$2" | sed -n 's/^\s*DLL Name: //p'); do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll|ntdll.dll|user32.dll|advapi32.dll|\
      shell32.dll|ws2_32.dll|bcrypt.dll) ;;
      *) fail "$1: imports $dll, which Windows does not ship" ;;
    esac
  done
}
