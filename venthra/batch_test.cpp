/*
 * Tests the collection helpers directly, without running a file: how outputs are named after
 * inputs, how PlanCollection refuses two inputs that would share an output, and the exact text of
 * the closing table.
 */
#include "venthra/batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace venthra {
namespace {

TEST(Collection, OutputIsNamedAfterTheInput) {
    struct Case {
        const char* directory;
        const char* input;
        const char* extension;
        const char* output;
    };
    // These cases cover a trailing slash on the directory, dots in directory names, only the last
    // extension being replaced, and a leading dot that is kept.
    const Case cases[] = {
        {"out", "tape1.avi", "mkv", "out/tape1.mkv"},
        {"out/", "/captures/tape1.avi", "mkv", "out/tape1.mkv"},
        {"out", "a.b.avi", "nut", "out/a.b.nut"},  // only the last extension goes
        {"out", "noextension", "mkv", "out/noextension.mkv"},
        {"out", "dir.x/plain", "mkv", "out/plain.mkv"},  // a dot in the directory is no extension
        {"out", ".hidden", "mkv", "out/.hidden.mkv"},    // a leading dot is no extension
        {"/", "a.avi", "mkv", "/a.mkv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollectionOutputPath(c.directory, c.input, c.extension), c.output) << c.input;
    }
}

TEST(Collection, InputsThatWouldShareAnOutputAreRefusedByName) {
    Options options;
    options.outputDirectory = "out";
    // The first and third inputs both give the stem "tape". With default Options the outputs end
    // in .mkv, as the expected list shows, so both become "out/tape.mkv".
    options.inputs = {"day1/tape.avi", "other.avi", "day2/tape.mkv"};
    std::vector<std::string> outputs;
    std::string error;
    EXPECT_FALSE(PlanCollection(options, &outputs, &error));
    EXPECT_NE(error.find("day1/tape.avi"), std::string::npos) << error;
    EXPECT_NE(error.find("day2/tape.mkv"), std::string::npos) << error;
    EXPECT_NE(error.find("out/tape.mkv"), std::string::npos) << error;

    // Without the clashing input the plan succeeds, and the outputs keep the order of the inputs.
    options.inputs = {"day1/tape.avi", "other.avi"};
    ASSERT_TRUE(PlanCollection(options, &outputs, &error)) << error;
    EXPECT_EQ(outputs, (std::vector<std::string>{"out/tape.mkv", "out/other.mkv"}));
}

TEST(Collection, TableCountsEveryStatus) {
    // The totals are 30 frames, because the skipped and failed rows report none, and 1.25 + 0 +
    // 0.5 = 1.75 s, printed as "1.8 s".
    std::vector<FileRow> rows(3);
    rows[0] = {"a.avi", "o/a.mkv", FileStatus::done, {30, 2}, 1.25};
    rows[1] = {"b.avi", "o/b.mkv", FileStatus::skipped, {}, 0};
    rows[2] = {"c.avi", "o/c.mkv", FileStatus::failed, {}, 0.5};
    const std::string table = CollectionTable(rows);
    EXPECT_NE(table.find("      30        2     1.2 s  done     a.avi -> o/a.mkv\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("FAILED   c.avi"), std::string::npos) << table;
    EXPECT_NE(table.find("3 inputs: 1 done, 1 skipped (output already there), 1 failed; 30 "
                         "frames written in 1.8 s"),
              std::string::npos)
        << table;
}

}  // namespace
}  // namespace venthra
