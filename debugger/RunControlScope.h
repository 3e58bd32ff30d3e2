// Marks the run-control operations of the target bridge on the calling
// thread. The end-of-program check of a second-generation position read
// changes the target (it clears the model's next paragraph and asks for a
// stop): only run control makes it, never a position query made for printing
// or resolving a label on another thread while the target runs.
#pragma once

namespace bridge_detail {

// Depth of the run-control operations on this thread.
extern thread_local int RunControlDepth;

struct RunControlScope {
  RunControlScope() { ++RunControlDepth; }
  ~RunControlScope() { --RunControlDepth; }
  RunControlScope(const RunControlScope&) = delete;
  RunControlScope& operator=(const RunControlScope&) = delete;
};

}  // namespace bridge_detail
