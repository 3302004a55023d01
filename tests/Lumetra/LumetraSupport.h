#pragma once

// A scratch folder to run lumetra in, as a user runs it: scripts and a cube
// model written there, the program started there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/shapes.h"

namespace lumetratest {

// A program's output, one entry a line.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class LumetraFolder : public ::testing::Test {
protected:
    explicit LumetraFolder(const char* name) : folder{name} {}

    testprog::ScratchFolder folder;
    const std::filesystem::path& dir = folder.path;

    void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path script(const std::string& text) {
        const std::filesystem::path path = dir / "s.txt";
        write(path, text);
        return path;
    }
    std::filesystem::path cube() {
        const std::filesystem::path path = dir / "cube.stl";
        shapes::write_stl(path.string(), shapes::cube(), true, "cube");
        return path;
    }
    // plans slices a model radially and saves the project at `project`, as a user makes one.
    void saveRadialProject(const std::filesystem::path& project) {
        const testprog::ProgramRun saved = testprog::run_program(
            PLANS_PROGRAM,
            {"--mode", "radial", "--out", (dir / "r.pdf").string(), "--save", project.string()}, dir);
        ASSERT_TRUE(saved.status == 0 || saved.status == 2) << saved.err;
        ASSERT_TRUE(std::filesystem::exists(project)) << saved.out;
    }
    // lumetra keeps its settings under the scratch folder, in config/lumetra.
    testprog::ProgramRun lumetra(const std::vector<std::string>& args) {
        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        return testprog::run_program(LUMETRA_PROGRAM, args, dir);
    }
    // A machine without an EGL display cannot start the view; the program says so.
    static bool noDisplay(const testprog::ProgramRun& run) {
        return run.status == 1 && run.err.find("no EGL display") != std::string::npos;
    }
};

}  // namespace lumetratest
