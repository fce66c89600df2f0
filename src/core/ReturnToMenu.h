#pragma once
// The one non-local exit: abandons the running service and resumes the
// main loop at its first step. Caught only by the main loop.

namespace quenbrix {

struct ReturnToMenuSignal {};

[[noreturn]] inline void ReturnToMenu() { throw ReturnToMenuSignal{}; }

}  // namespace quenbrix
