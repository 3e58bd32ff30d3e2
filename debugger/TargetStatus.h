// The target's run-status register as the bridge reads it through the target
// access front end: the model's layout, which the adapter route rebuilds from
// the cells' stop state.
#pragma once

#include <cstdint>

constexpr int32_t kStatusDataBreakpoint = 0x1;     // stopped by a data breakpoint
constexpr int32_t kStatusProgramBreakpoint = 0x2;  // stopped by a program breakpoint
constexpr int32_t kStatusPaused = 0x4;
constexpr int32_t kStatusParagraphDone = 0x8;
// The two breakpoint bits: what stopped the target.
constexpr int32_t kStatusBreakCause = kStatusDataBreakpoint | kStatusProgramBreakpoint;
// Stopped: paused with its paragraph done (12).
constexpr int32_t kStatusStopped = kStatusPaused | kStatusParagraphDone;
// Stopped at a program breakpoint (14).
constexpr int32_t kStatusStoppedAtBreakpoint = kStatusStopped | kStatusProgramBreakpoint;

// True when the status reads stopped (both stop bits set).
constexpr bool StatusIsStopped(int32_t status) { return (status & kStatusStopped) == kStatusStopped; }
