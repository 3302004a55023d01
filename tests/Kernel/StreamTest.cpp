/*
 * Checks the object stream by putting expected bytes together by hand and comparing them with what
 * the writers emit, then feeding good, cut and corrupt bytes to the readers. The small byte
 * helpers build both the expected output and the damaged input, so the format is stated here
 * independently of the code under test. A StreamScope is set up before stream calls, and where a
 * HeapScope is used it shows that a refused read leaves no block behind. One test takes its
 * streams from seed files on disk instead and is skipped when the source directory is not given.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The terminating NUL belongs to the tag, so "NK_POINT" takes 9 bytes.
Bytes tag(const char* name) {
    Bytes b(name, name + std::strlen(name));
    b.push_back(0);
    return b;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Converting to unsigned first makes the shifts work on the two's complement pattern: -2 becomes
// FF FF FF FE.
Bytes be_int(int v) {
    auto u = static_cast<unsigned>(v);
    return {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
}

// Copies the bit pattern into an integer and shifts from the top byte down, so the result does not
// depend on the host's byte order. 1.0 gives 3F F0 and six zero bytes.
Bytes be_double(double d) {
    unsigned long long u;
    std::memcpy(&u, &d, 8);
    Bytes b;
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
    return b;
}

// The point takes over the coordinate array: callers free only the point, and
// PointBytesAndRoundTrip finds no live block afterwards.
void* point3(double x, double y, double z) {
    double* a = nk_alloc_doubles(3);
    a[0] = x, a[1] = y, a[2] = z;
    return nk_point_new(3, a);
}

TEST(ObjectStream, NumbersAreBigEndian) {
    kt::StreamScope hooks;
    kt::MemoryStream s;
    int one = 1, minus = -2;
    double d = 1.0;
    EXPECT_EQ(nk_write_ints(&one, 1, &s), 1);
    EXPECT_EQ(nk_write_doubles(&d, 1, &s), 1);
    EXPECT_EQ(nk_write_ints(&minus, 1, &s), 1);
    Bytes expected = {0, 0, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(s.bytes, expected);
    EXPECT_EQ(s.write_calls, 3) << "one hook call per number";
    int i = 0, j = 0;
    double e = 0;
    EXPECT_EQ(nk_read_ints(&i, 1, &s), 1);
    EXPECT_EQ(nk_read_doubles(&e, 1, &s), 1);
    EXPECT_EQ(nk_read_ints(&j, 1, &s), 1);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(e, 1.0);
    EXPECT_EQ(j, -2);
    int more[3];
    EXPECT_EQ(nk_read_ints(more, 3, &s), 0) << "nothing left";

    // A write that the hook takes only in part stops at the first short call.
    kt::MemoryStream cut;
    // The first integer uses 4 of the 6 bytes and the second gets only 2 of its 4, so one whole
    // number is reported as written.
    cut.limit = 6;
    int three[3] = {1, 2, 3};
    EXPECT_EQ(nk_write_ints(three, 3, &cut), 1);
}

TEST(ObjectStream, PointBytesAndRoundTrip) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    void* p = point3(1.0, -2.5, 1e300);
    // Computing the box before writing is what makes the flag at the end of the expected bytes 1.
    ASSERT_NE(nk_ob_box(p), nullptr);
    kt::MemoryStream s;
    ASSERT_EQ(nk_ob_write(p, &s), 0);
    Bytes expected = tag("NK_POINT");
    append(expected, be_int(3));
    append(expected, be_double(1.0));
    append(expected, be_double(-2.5));
    append(expected, be_double(1e300));
    append(expected, be_int(1));
    EXPECT_EQ(s.bytes, expected);
    void* q = nk_ob_read(&s);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(s.read_pos, s.bytes.size());
    EXPECT_EQ(nk_compare(p, q), 0);
    EXPECT_NE(static_cast<nk_point*>(q)->box, nullptr) << "box flag 1 rebuilds the box";
    // The box of a point shares the point's coordinate array instead of holding a copy, so the
    // reader has to restore that link and freeing must release the array only once.
    EXPECT_EQ(static_cast<nk_point*>(q)->box->min, static_cast<nk_point*>(q)->array);
    nk_ob_free(&p);
    nk_ob_free(&q);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(ObjectStream, TagsAreCheckedBeforeAnythingElse) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    // A misspelt tag: null, and only the tag is consumed.
    kt::MemoryStream s;
    s.bytes = tag("NK_PIONT");
    append(s.bytes, be_int(3));
    EXPECT_EQ(nk_ob_read(&s), nullptr);
    // Eight characters and the NUL are consumed; the dimension behind them stays unread.
    EXPECT_EQ(s.read_pos, 9u);

    // 99 bytes without a NUL: one more byte goes and the read fails.
    kt::MemoryStream longtag;
    // The stream is longer than the tag limit, so the read stops because of the limit and not
    // because the data ran out.
    longtag.bytes.assign(120, 'A');
    EXPECT_EQ(nk_ob_read(&longtag), nullptr);
    EXPECT_EQ(longtag.read_pos, 100u);
    kt::MemoryStream empty;
    EXPECT_EQ(nk_ob_read(&empty), nullptr);
    EXPECT_EQ(nk_ob_read(nullptr), nullptr);

    // A class whose tag is 99 characters long is refused before any byte.
    std::string name(99, 'X');
    // A copy of the point's record is changed and put into table slot 45, which leaves the real
    // point class untouched. Its name points into the local string, so that string must outlive
    // its use, and the pointer is fetched again after the resize.
    nk_class_record wide = *nk_class_get(NK_POINT);
    wide.name = name.c_str();
    nk_class_table()[45] = &wide;
    nk_ob probe = {45};
    kt::MemoryStream out;
    EXPECT_EQ(nk_ob_write(&probe, &out), -1);
    EXPECT_EQ(out.write_calls, 0);
    // With 98 characters the name passes the length check, so the next refusal can only come from
    // the missing write function, which has its own code, -2.
    name.resize(98);
    wide.name = name.c_str();
    wide.write = nullptr;
    EXPECT_EQ(nk_ob_write(&probe, &out), -2) << "a class that cannot be written";
    // The table outlives this test while the record is a local, so the slot must be cleared before
    // returning.
    nk_class_table()[45] = nullptr;
    EXPECT_EQ(nk_ob_write(nullptr, &out), -1);
    EXPECT_TRUE(heap.heap.live.empty());
}

// A list of two points and a list holding one point, written out.
Bytes nested_list_bytes() {
    kt::StreamScope hooks;
    void* outer = nk_ob_new(NK_LIST);
    void* inner = nk_ob_new(NK_LIST);
    nk_list_append(static_cast<nk_list*>(inner), point3(7, 8, 9), 1);
    nk_list_append(static_cast<nk_list*>(outer), point3(1, 2, 3), 1);
    nk_list_append(static_cast<nk_list*>(outer), inner, 1);
    nk_list_append(static_cast<nk_list*>(outer), point3(4, 5, 6), 1);
    kt::MemoryStream s;
    EXPECT_EQ(nk_ob_write(outer, &s), 0);
    void* back = nullptr;
    {
        kt::MemoryStream again;
        again.bytes = s.bytes;
        back = nk_ob_read(&again);
    }
    EXPECT_EQ(nk_compare(outer, back), 0);
    nk_ob_free(&back);
    nk_ob_free(&outer);
    return s.bytes;
}

TEST(ObjectStream, EveryCutOfANestedListFailsCleanly) {
    Bytes whole = nested_list_bytes();
    // Covers each proper prefix, from no bytes to all but the last; the complete stream is read
    // after the loop. Fresh scopes in each round tie a leak to one cut.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        kt::HeapScope heap;
        kt::StreamScope hooks;
        kt::MemoryStream s;
        s.bytes = whole;
        // The limit holds back reads here just as it cuts off writes in NumbersAreBigEndian.
        s.limit = cut;
        EXPECT_EQ(nk_ob_read(&s), nullptr) << "cut at " << cut;
        EXPECT_TRUE(heap.heap.live.empty()) << "cut at " << cut;
    }
    kt::HeapScope heap;
    kt::StreamScope hooks;
    kt::MemoryStream s;
    s.bytes = whole;
    void* obj = nk_ob_read(&s);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(nk_ob_count(obj), 3);
    nk_ob_free(&obj);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(ObjectStream, CorruptCountsAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"negative dim",
         [] {
             Bytes b = tag("NK_POINT");
             append(b, be_int(-1));
             return b;
         }()},
        {"huge dim",
         [] {
             Bytes b = tag("NK_POINT");
             // Announces over two thousand million coordinates but supplies one. An allocation
             // sized from the count alone would break the peak bound checked below.
             append(b, be_int(0x7FFFFFFF));
             append(b, be_double(1.0));
             return b;
         }()},
        {"box flag 2",
         [] {
             Bytes b = tag("NK_POINT");
             append(b, be_int(1));
             append(b, be_double(1.0));
             append(b, be_int(2));
             return b;
         }()},
        {"negative list count",
         [] {
             Bytes b = tag("NK_LIST");
             append(b, be_int(-3));
             return b;
         }()},
        {"list count beyond its objects",
         [] {
             Bytes b = tag("NK_LIST");
             append(b, be_int(0x7FFFFFFF));
             append(b, tag("NK_POINT"));
             // One complete object follows, so the first element reads and the failure comes while
             // looking for the second.
             append(b, be_int(0));
             return b;
         }()},
        {"unknown nested tag",
         [] {
             Bytes b = tag("NK_LIST");
             append(b, be_int(1));
             append(b, tag("NK_NOTHING"));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        kt::HeapScope heap;
        kt::StreamScope hooks;
        kt::MemoryStream s;
        s.bytes = c.bytes;
        EXPECT_EQ(nk_ob_read(&s), nullptr) << c.name;
        EXPECT_TRUE(heap.heap.live.empty()) << c.name;
        // Memory use must stay in proportion to the input, plus a fixed allowance. The 21 bytes of
        // "huge dim" allow 64 * 21 + 8192 = 9536 bytes.
        EXPECT_LE(heap.heap.peak_bytes, 64 * c.bytes.size() + 8192) << c.name;
    }
}

TEST(ObjectStream, DeepNestingIsRefused) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    kt::MemoryStream s;
    // Each list holds exactly one object and the innermost is a valid point, so depth is the only
    // reason to refuse. The ten-level stream below has the same shape and reads.
    for (int i = 0; i < NK_STREAM_MAX_DEPTH + 10; ++i) {
        append(s.bytes, tag("NK_LIST"));
        append(s.bytes, be_int(1));
    }
    append(s.bytes, tag("NK_POINT"));
    append(s.bytes, be_int(0));
    EXPECT_EQ(nk_ob_read(&s), nullptr);
    EXPECT_TRUE(heap.heap.live.empty());

    kt::MemoryStream shallow;
    for (int i = 0; i < 10; ++i) {
        append(shallow.bytes, tag("NK_LIST"));
        append(shallow.bytes, be_int(1));
    }
    append(shallow.bytes, tag("NK_POINT"));
    // A point of dimension 0 may end the stream here: it reads without coordinates or a box flag.
    append(shallow.bytes, be_int(0));
    void* obj = nk_ob_read(&shallow);
    EXPECT_NE(obj, nullptr);
    // A single free of the outermost list releases the whole chain, as the live check confirms.
    nk_ob_free(&obj);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(ObjectStream, BoxForms) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_box* box = nk_box_new(2);
    box->min[0] = -1, box->min[1] = 2, box->max[0] = 3, box->max[1] = 4;
    kt::MemoryStream s;
    EXPECT_EQ(nk_box_write(box, 2, &s), 0);
    // A missing box is a valid state, written as count 0, whereas a missing stream is an error.
    EXPECT_EQ(nk_box_write(nullptr, 2, &s), 0);
    EXPECT_EQ(nk_box_write(box, 2, nullptr), -1);
    // The layout is the dimension, then all minima, then all maxima.
    Bytes expected = be_int(2);
    for (double d : {-1.0, 2.0, 3.0, 4.0}) append(expected, be_double(d));
    append(expected, be_int(0));
    EXPECT_EQ(s.bytes, expected);
    nk_box* back = nk_box_read(&s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->max[1], 4.0);
    // Here null means "no box" although nothing went wrong; nk_box_read answers the same for a
    // broken stream. nk_box_read_dim tells the two apart by its return value.
    EXPECT_EQ(nk_box_read(&s), nullptr) << "count 0";
    nk_box_free(&back, 2);

    // An owner takes only its own dimension.
    kt::MemoryStream t;
    t.bytes = s.bytes;
    nk_box* owned = nullptr;
    EXPECT_EQ(nk_box_read_dim(&t, 3, &owned), -1);
    EXPECT_EQ(owned, nullptr);
    // Start again from the first byte, since the refused read may have moved the position.
    t.read_pos = 0;
    EXPECT_EQ(nk_box_read_dim(&t, 2, &owned), 0);
    ASSERT_NE(owned, nullptr);
    nk_box_free(&owned, 2);
    // This reads the trailing count 0: success, with the owner left without a box.
    EXPECT_EQ(nk_box_read_dim(&t, 2, &owned), 0);
    EXPECT_EQ(owned, nullptr);

    // The first box takes 4 + 4 * 8 = 36 of the 40 bytes, so cuts 0 to 35 all fall inside it. At
    // 36 it would be complete and would read.
    for (std::size_t cut = 0; cut < expected.size() - 4; ++cut) {
        kt::MemoryStream u;
        u.bytes = expected;
        u.limit = cut;
        EXPECT_EQ(nk_box_read(&u), nullptr) << cut;
    }
    nk_box_free(&box, 2);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

// What reads is what nk_check accepts: streams found by mutating the fuzz
// seeds that read although their object failed its check (fails-check-<class>-
// <message>: a spline with a non-positive weight, knots that fall, broken mesh
// rings, a plate boundary of an unknown segment kind, ...) read as nothing
// and leave nothing behind.
TEST(ObjectStream, WhatFailsItsCheckDoesNotRead) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    const std::filesystem::path seeds = std::filesystem::path(root) / "fuzz/corpus/KernelStreamFuzz";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(seeds))
        if (entry.path().filename().string().rfind("fails-check-", 0) == 0)
            names.push_back(entry.path().filename().string());
    // Guards against passing without testing anything when the directory holds few or no matching
    // seeds.
    EXPECT_GE(names.size(), 40u);
    kt::StreamScope hooks;
    for (const std::string& name : names) {
        std::ifstream file(seeds / name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        kt::HeapScope heap;
        kt::MemoryStream in;
        in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        EXPECT_EQ(nk_ob_read(&in), nullptr) << name;
        nk_pools_empty();  // checks park spare splines in the pool
        EXPECT_TRUE(heap.heap.live.empty()) << name;
    }
}

}  // namespace
