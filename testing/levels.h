// What the tests and benchmarks take from the one table of levels: the levels whose passes run
// in batches, each with its set, and a level's name as a test name.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cpu/processor_level.h"

namespace venthra {

// The level's name as a parameterised test's name takes it: '_' for '-'.
inline std::string LevelTestName(ProcessorLevel level) {
    std::string name = ProcessorLevelName(level);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

struct BatchLevel {
    ProcessorLevel level;
    std::string name;  // LevelTestName
    const char* needs;
    const BatchKernelSet* set;
    ProcessorLevel matches;  // the per-line level every lane must equal bit for bit
};

inline std::vector<BatchLevel> BatchLevels() {
    std::vector<BatchLevel> levels;
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (entry.kernels->batch == nullptr) continue;
        levels.push_back({entry.level, LevelTestName(entry.level), entry.needs,
                          entry.kernels->batch, entry.sameBitsAs});
    }
    return levels;
}

inline void PrintTo(const BatchLevel& level, std::ostream* os) {
    *os << level.name;
}

}  // namespace venthra
