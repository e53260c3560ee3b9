// The one seam where a failed allocation is caught. Native builds have exceptions: a failed
// allocation throws std::bad_alloc, and the code catches it where it can still answer
// OutOfMemory. The WebAssembly build has none: there a failed allocation stops the module at
// once (the C++ runtime aborts, a trap), its caller treats the instance as lost and starts a
// fresh one, so no half-done state is ever used again.
#pragma once

#include <new>

#if defined(__cpp_exceptions)

#define KELV_TRY try
#define KELV_CATCH(declaration) catch (declaration)
#define KELV_RETHROW() throw

namespace kelv {
// Fails the allocation in progress, as a failed operator new does.
[[noreturn]] inline void fail_allocation() { throw std::bad_alloc(); }
}  // namespace kelv

#else

#include <cstdlib>

// Without exceptions nothing is ever caught: the guarded block runs alone, and the handlers
// are compiled (so that they stay correct) but never run.
#define KELV_TRY if (true)
#define KELV_CATCH(declaration) else if (false)
#define KELV_RETHROW() ::kelv::fail_allocation()

namespace kelv {
[[noreturn]] inline void fail_allocation() { std::abort(); }
}  // namespace kelv

#endif
