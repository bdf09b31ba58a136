// The whole program as a function: parse, open, filter, write. Returns the exit status.
#pragma once

namespace venthra {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int RunProgram(int argc, const char* const* argv);

}  // namespace venthra
