# Builds the WebAssembly module (wasm32-wasi, preview 1) with Debian's clang 19 and the
# wasm32-wasi sysroot that Debian installs under /usr: wasi-libc, and libc++ and libc++abi
# built without exceptions (scripts/setup --wasm installs them).
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)

# The C++ runtime has no exceptions to throw; base/out_of_memory.h is where that matters.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Nothing links until the module itself is linked; the compiler checks would need a runner.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
