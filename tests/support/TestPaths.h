#pragma once

// Where a test or benchmark program finds the programs it runs and the files it reads. The strings are
// defined in a file CMake generates for each program (vn_test_paths), so that no other compile command or
// source names a path of this clone and the compiler cache serves them from any folder.

extern const char vnTestPath_KERNEL_FOLDER[];
extern const char vnTestPath_LUMETRA_PROGRAM[];
extern const char vnTestPath_ONLINE_TEST_SERVER[];
extern const char vnTestPath_PLANS_PROGRAM[];
extern const char vnTestPath_README_PATH[];
extern const char vnTestPath_RENDER_PROGRAM[];
extern const char vnTestPath_RENDER_TEST_DATA[];

#define KERNEL_FOLDER vnTestPath_KERNEL_FOLDER
#define LUMETRA_PROGRAM vnTestPath_LUMETRA_PROGRAM
#define ONLINE_TEST_SERVER vnTestPath_ONLINE_TEST_SERVER
#define PLANS_PROGRAM vnTestPath_PLANS_PROGRAM
#define README_PATH vnTestPath_README_PATH
#define RENDER_PROGRAM vnTestPath_RENDER_PROGRAM
#define RENDER_TEST_DATA vnTestPath_RENDER_TEST_DATA
