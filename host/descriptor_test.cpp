// The descriptor read the way a host reads it: load the built module, ask for the table and
// follow its pointers.
#include "host/descriptor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/test_host.h"

namespace venthra {
namespace {

using GetFilterTableFn = FilterDescriptor*(VENTHRA_CDECL*)();

// Either pointer stays null when loading or lookup fails; each test asserts on them before calling
// through.
struct LoadedModule {
    void* handle = nullptr;
    GetFilterTableFn getFilterTable = nullptr;
};

// Loaded once per process and never closed, so the record it returns stays valid across tests.
const LoadedModule& Module() {
    static LoadedModule module = [] {
        LoadedModule m;
        m.handle = dlopen(VENTHRA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m.handle != nullptr) {
            m.getFilterTable =
                reinterpret_cast<GetFilterTableFn>(dlsym(m.handle, "GetFilterTable"));
        }
        return m;
    }();
    return module;
}

// Takes the bytes up to the terminating zero, without it, so labels compare exactly as bytes
// whatever their encoding.
std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Shift_JIS label bytes, written out independently of the settings table.
const std::vector<std::vector<uint8_t>> kTrackLabelBytes = {
    {0x32, 0x44, 0x82, 0xB5, 0x82, 0xAB, 0x82, 0xA2},
    {0x33, 0x44, 0x82, 0xB5, 0x82, 0xAB, 0x82, 0xA2},
    {0xB7, 0xB0, 0x82, 0xA9, 0x82, 0xE7},
    {0xC4, 0xDE, 0xAF, 0xC4, 0xBC, 0xB7, 0xB2},
    {0x94, 0xCD, 0x88, 0xCD, 0x8F, 0xE3},
    {0x94, 0xCD, 0x88, 0xCD, 0x89, 0xBA},
    {0x94, 0xCD, 0x88, 0xCD, 0x8D, 0xB6},
    {0x94, 0xCD, 0x88, 0xCD, 0x89, 0x45},
};
const std::vector<std::vector<uint8_t>> kCheckLabelBytes = {
    {0x89, 0xA1, 0x83, 0x68, 0x83, 0x62, 0x83, 0x67, 0x8F, 0x9C, 0x8B, 0x8E},
    {0x8F, 0x63, 0x83, 0x68, 0x83, 0x62, 0x83, 0x67, 0x8F, 0x9C, 0x8B, 0x8E},
    {0x8E, 0x9E, 0x8A, 0xD4, 0x8E, 0xB2, 0x83, 0x68, 0x83, 0x62, 0x83, 0x67, 0x8F, 0x9C, 0x8B,
     0x8E},
    {0x94, 0xCD, 0x88, 0xCD, 0x95, 0x5C, 0x8E, 0xA6},
};

TEST(GetFilterTable, IsTheOnlyExportAndAlwaysReturnsTheSameRecord) {
    const LoadedModule& module = Module();
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ASSERT_NE(module.getFilterTable, nullptr);
    FilterDescriptor* first = module.getFilterTable();
    EXPECT_NE(first, nullptr);
    // A second call must hand back the same record, not a fresh one.
    EXPECT_EQ(module.getFilterTable(), first);
    // Nothing else leaks out of the module under a name a host might look up.
    for (const char* name :
         {"InitFilter", "ExitFilter", "ProcessFrame",
          "_ZN7venthra12ProcessFrameERNS_9WorkspaceEPNS_14FilterInstanceEPNS_13FrameProcInfoE"}) {
        // A null from dlsym means the name is not visible through the handle.
        EXPECT_EQ(dlsym(module.handle, name), nullptr) << name;
    }
}

TEST(GetFilterTable, DescribesTheFilterAsTheHostListsIt) {
    ASSERT_NE(Module().getFilterTable, nullptr);
    const FilterDescriptor& d = *Module().getFilterTable();
    // Compared with the literal rather than kDescriptorFlags, so a change to the constant fails
    // here.
    EXPECT_EQ(d.flags, 0x00080000u);
    EXPECT_STREQ(d.name, "Venthra");
    ASSERT_EQ(d.trackCount, 8);
    ASSERT_EQ(d.checkCount, 4);
    // Written out in track order, independently of the settings table.
    const int32_t defaults[8] = {150, 50, 0, 5, 0, 479, 0, 719};
    const int32_t maximums[8] = {500, 200, 10, 10, 479, 479, 1007, 1007};
    ASSERT_NE(d.trackMinimums, nullptr) << "the minimum table is eight zeros, not missing";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Bytes(d.trackLabels[i]), kTrackLabelBytes[i]) << "track " << i;
        EXPECT_EQ(d.trackDefaults[i], defaults[i]) << "track " << i;
        EXPECT_EQ(d.trackMinimums[i], 0) << "track " << i;
        EXPECT_EQ(d.trackMaximums[i], maximums[i]) << "track " << i;
    }
    const int32_t checkDefaults[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Bytes(d.checkLabels[i]), kCheckLabelBytes[i]) << "check " << i;
        EXPECT_EQ(d.checkDefaults[i], checkDefaults[i]) << "check " << i;
    }
    const std::vector<uint8_t> information = {'v', 'e', 'r', 's', 'i',  'o',  'n', ' ',
                                              '0', '.', '0', '7', 0x83, 0xBF, '1', ' ',
                                              'b', 'y', ' ', 'T', 'a',  'r',  'm', 'o'};
    // Compared as bytes, which leaves out the terminating zero.
    EXPECT_EQ(Bytes(d.information), information);
    EXPECT_NE(d.processCallback, nullptr);
    EXPECT_NE(d.initCallback, nullptr);
    EXPECT_NE(d.exitCallback, nullptr);
}

TEST(GetFilterTable, LeavesEveryOtherWordZero) {
    ASSERT_NE(Module().getFilterTable, nullptr);
    const FilterDescriptor& d = *Module().getFilterTable();
#if defined(__i386__)
    // The record as the host reads it: 35 little-endian words.
    int32_t words[35];
    // 35 words are the 140 bytes the static_assert fixes for this platform; memcpy reads them
    // without aliasing the struct.
    std::memcpy(words, &d, sizeof words);
    // Word w sits at byte 4w. Words 1 and 2 are reserved4 and reserved8, and 15 to 20 cover bytes
    // 60 to 80, where 17 and 18 are the host's trackValues and checkValues slots. Words 22 to 24
    // cover bytes 88 to 96, and 25 to 34 are the ten reserved100 words.
    const int zeroWords[] = {1,  2,  15, 16, 17, 18, 19, 20, 22, 23, 24,
                             25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    for (int w : zeroWords) EXPECT_EQ(words[w], 0) << "byte " << 4 * w;
    // Word 4 is trackCount at byte 16, and word 9 is checkCount at byte 36.
    EXPECT_EQ(words[4], 8);
    EXPECT_EQ(words[9], 4);
#else
    // Elsewhere pointers are eight bytes, so the word offsets no longer hold and the fields are
    // checked by name.
    EXPECT_EQ(d.reserved4, 0);
    EXPECT_EQ(d.reserved8, 0);
    EXPECT_EQ(
        d.reserved60 | d.reserved64 | d.reserved76 | d.reserved80 | d.reserved88 | d.reserved92, 0);
    EXPECT_EQ(d.reserved68, nullptr);
    EXPECT_EQ(d.reserved72, nullptr);
    EXPECT_EQ(d.reserved96, nullptr);
    for (int32_t word : d.reserved100) EXPECT_EQ(word, 0);
#endif
}

TEST(GetFilterTable, TheRecordIsUnchangedByStartUpFramesAndShutDown) {
    ASSERT_NE(Module().getFilterTable, nullptr);
    FilterDescriptor* d = Module().getFilterTable();
    std::vector<uint8_t> before(sizeof *d);
    // A byte snapshot of the whole record, compared after a full cycle of start-up, frames and
    // shut-down.
    std::memcpy(before.data(), d, sizeof *d);

    testing::TestHost host(48, 12, 4);
    for (int32_t f = 0; f < 4; ++f) {
        for (int32_t y = 0; y < 12; ++y) {
            for (int32_t x = 0; x < 48; ++x) {
                // A checkerboard that flips each frame: (0,0) is 1000 in frame 0 and 1300 in frame
                // 1, and (1,0) is the reverse.
                host.inputs[f].at(x, y).luma = static_cast<int16_t>(1000 + ((x + y + f) % 2) * 300);
            }
        }
    }
    // With the fourth check off, the four frames take the filtering path; turning it on below
    // sends frame 1 through range display as well.
    host.checks = {1, 1, 1, 0};
    EXPECT_EQ(d->initCallback(&host.instance), 1);
    for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(host.Run(f, d->processCallback), 1);
    host.checks[3] = 1;
    EXPECT_EQ(host.Run(1, d->processCallback), 1);
    EXPECT_EQ(d->exitCallback(&host.instance), 1);

    // Any byte the plug-in wrote into the record during the cycle shows up here.
    EXPECT_EQ(std::memcmp(before.data(), d, sizeof *d), 0);
    EXPECT_EQ(Module().getFilterTable(), d);
}

}  // namespace
}  // namespace venthra
