// What plans says about labels that do not fit their parts and about the
// specks it keeps: in words, by part, without failing the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* name;
    std::vector<std::string> options;
    shapes::Mesh model;
    std::set<int> statuses;
    const char* out;  // a regular expression standard output must hold
    const char* err;  // and standard error
};

// Split at the default stock, this gear leaves chunks by the joints too
// small for the name of the chunk across: before, those names ran off the
// chunk. Interlocked, it keeps one speck that the area filter of 0 lets
// through.
const Row kRows[] = {
    {"SplitGearNamesEachLabelItLeavesOff",
     {},
     shapes::gear(35.5, 45, 0.5),
     {0},
     "",
     "(^|\n)Part [0-9]+:[0-9]+: label \"[0-9]+:[0-9]+\" of the joined piece left off: no room for it at the "
     "joint\n"},
    {"InterlockedGearCountsTheSpecksItKeeps",
     {"--mode", "interlocked"},
     shapes::gear(35.5, 45, 0.5),
     {0, 2},
     "(^|\n)kept 1 part smaller than 0\\.01 square in \\(area filter 0\\)\n",
     ""},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PlansLabels : public ::testing::TestWithParam<Row> {
protected:
    testprog::ScratchFolder scratch{"plans-labels"};
    const fs::path& dir = scratch.path;
};

TEST_P(PlansLabels, SaysWhatItLeftOffAndKept) {
    const Row& row = GetParam();
    shapes::write_stl((dir / "model.stl").string(), row.model, true);
    std::vector<std::string> args{"--out", (dir / "out").string()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back((dir / "model.stl").string());
    const testprog::ProgramRun r = testprog::run_program(PLANS_PROGRAM, args, dir);
    EXPECT_TRUE(row.statuses.count(r.status)) << "status " << r.status << "\n" << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(row.out))) << "standard output:\n" << r.out;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(row.err))) << "standard error:\n" << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "sheet-1.eps"));
    // Labels left off, each on a line of its own by part, are counted in
    // one line when there are several.
    int leftOff = 0;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        leftOff += line.rfind("Part ", 0) == 0 && line.find(": label \"") != std::string::npos &&
                   line.find(" left off") != std::string::npos;
    if (leftOff > 1) {
        EXPECT_NE(r.err.find("\n" + std::to_string(leftOff) + " labels left off for lack of room\n"),
                  std::string::npos)
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlansLabels, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

}  // namespace
