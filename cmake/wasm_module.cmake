# The module kelv.wasm, a WASI reactor (no main; the host calls its exports), from the same
# sources as the native program, with the WASI platform files. Its imports stay few: the WASI
# calls of the C library that the linked code reaches (standard error, clock, random, exit).
add_executable(kelv-wasm packages/kelv/wasm/exports.cpp ${KELV_CORE_SOURCES} ${KELV_PLATFORM_SOURCES})
set_target_properties(kelv-wasm PROPERTIES OUTPUT_NAME kelv SUFFIX .wasm)
target_include_directories(kelv-wasm PRIVATE include src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(kelv-wasm PRIVATE kelv_warnings)
target_compile_options(kelv-wasm PRIVATE -flto -mbulk-memory -mnontrapping-fptoint -msign-ext)
target_link_options(kelv-wasm PRIVATE -flto -mbulk-memory -mnontrapping-fptoint -msign-ext -mexec-model=reactor
  # The walks over nested input keep their own stacks; 1 MiB of call stack, as tested natively.
  -Wl,-z,stack-size=1048576
  # A memory that may grow to all that wasm32 addresses; it starts small.
  -Wl,--max-memory=4294967296
  -Wl,--gc-sections)
if(KELV_STRIP)
  target_link_options(kelv-wasm PRIVATE -Wl,--strip-all)
endif()
