/*
 * Times common operations of the string classes and of Filename: short formatting, narrow requests
 * on an unchanged and on a changed wide string, building a wide string from UTF-8 bytes, and
 * taking a path's extension. The sample paths contain two non-ASCII letters, so the conversions
 * are not measured on ASCII alone.
 */
#include <benchmark/benchmark.h>

#include "Base/vnFilename.h"
#include "Base/vnString.h"

// Short results format with one buffer allocation.
static void BM_CStringFormatShort(benchmark::State& state) {
    vnString::CString s;
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.format("item %d of %s", ++i, "list"));
}
BENCHMARK(BM_CStringFormatShort);

static void BM_IStringFormatShort(benchmark::State& state) {
    vnString::IString s;
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.format("item %d of %s", ++i, "list"));
}
BENCHMARK(BM_IStringFormatShort);

// Repeated narrow requests return the cached form without converting.
static void BM_AsCStringCached(benchmark::State& state) {
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one.
    vnString::IString const s(
        L"/home/user/Documents/K\xFC"
        L"che-\x3A9.plyx");
    bool complete = false;
    for (auto _ : state) benchmark::DoNotOptimize(s.asCString(&complete));
}
BENCHMARK(BM_AsCStringCached);

// A change followed by one narrow request: one conversion each time.
static void BM_AsCStringAfterChange(benchmark::State& state) {
    vnString::IString s(
        L"/home/user/Documents/K\xFC"
        L"che-\x3A9.plyx");
    for (auto _ : state) {
        // Appending and erasing one character changes the string twice but leaves the same text,
        // so its length stays constant over the iterations.
        s += L'x';
        s.erase(s.length() - 1, 1);
        benchmark::DoNotOptimize(s.asCString());
    }
}
BENCHMARK(BM_AsCStringAfterChange);

static void BM_NarrowToWide(benchmark::State& state) {
    for (auto _ : state) {
        // The same two letters in UTF-8: C3 BC is U+00FC and CE A9 is U+03A9.
        vnString::IString s(
            "/home/user/Documents/K\xC3\xBC"
            "che-\xCE\xA9.plyx");
        benchmark::DoNotOptimize(s.length());
    }
}
BENCHMARK(BM_NarrowToWide);

static void BM_FilenameParts(benchmark::State& state) {
    vnString::IString const path(
        L"/home/user//Documents/../Projects/K\xFC"
        L"che-\x3A9.plyx/");
    for (auto _ : state) {
        vnOS::Filename f(path);
        benchmark::DoNotOptimize(f.getExtension().length());
    }
}
BENCHMARK(BM_FilenameParts);
