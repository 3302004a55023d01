// Label strokes stay on their part: a name or a joint label that does not
// fit is shrunk until it does, or left off with a warning in words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-split.h"
#include "part_fixtures.h"

using namespace corvel;
using namespace corvel::slicer;

namespace {

using namespace part_fixtures;

TEST(LabelsInside, StrokesMustStayInTheMaterial) {
    // A U of 10 by 10 with a 1-unit hole in its base.
    const auto u =
        part_of("U", {{v2(0, 0), v2(10, 0), v2(10, 10), v2(7, 10), v2(7, 3), v2(3, 3), v2(3, 10), v2(0, 10)},
                      reversed(rect(4.5, 1, 5.5, 2))});
    struct Case {
        const char* what;
        polygon_t stroke;
        bool inside;
    };
    const Case cases[] = {
        {"along the base", {v2(1, 0.5), v2(9, 0.5)}, true},
        {"up an arm", {v2(1, 1), v2(1, 9), v2(2, 9)}, true},
        {"across the gap between the arms", {v2(1, 8), v2(9, 8)}, false},
        {"through the hole", {v2(5, 0.5), v2(5, 2.5)}, false},
        {"starting in the hole", {v2(5, 1.5), v2(5, 1.8)}, false},
        {"beyond the outline", {v2(9, 1), v2(11, 1)}, false},
        {"wholly outside", {v2(-2, -2), v2(-1, -1)}, false},
    };
    for (const Case& c : cases) {
        u->labels = {c.stroke};
        u->label_colors = {v3(1, 0, 0)};
        EXPECT_EQ(u->labels_inside(), c.inside) << c.what;
        EXPECT_TRUE(u->labels_inside(1)) << c.what << ": no strokes from index 1 on";
    }
}

// A text is judged by its box along its reading direction, not by its
// strokes alone: two strokes on the two arms of a U are each in the
// material, but as one text their box spans the gap between the arms.
TEST(LabelsInside, ATextsBoxMustStayInTheMaterialToo) {
    const auto u = part_of(
        "U", {{v2(0, 0), v2(10, 0), v2(10, 10), v2(7, 10), v2(7, 3), v2(3, 3), v2(3, 10), v2(0, 10)}});
    u->labels = {{v2(1, 8), v2(2, 8)}, {v2(8, 8), v2(9, 8)}};
    u->label_colors = {v3(1, 0, 0), v3(1, 0, 0)};
    EXPECT_TRUE(u->labels_inside()) << "loose strokes, each in an arm";
    u->label_texts = {label_text_t{"II", 0, 2, v2(5, 8), v2(1, 0), 1, 0}};
    EXPECT_FALSE(u->labels_inside()) << "one text across the gap";
    u->labels = {{v2(1, 8), v2(2, 8)}, {v2(1, 7), v2(2, 7)}};
    EXPECT_TRUE(u->labels_inside()) << "one text in one arm";
}

// Text and mark boxes, turned or not, meet where they share a point. A
// turned box past another's corner does not, though the boxes around them
// overlap.
TEST(TextBoxes, MeetWhereTheyShareAPoint) {
    const text_box_t a{v2(0, 0), v2(1, 0), v2(1, 0.5)};
    const v2 diagonal(std::sqrt(0.5), std::sqrt(0.5));
    struct Case {
        const char* what;
        text_box_t b;
        bool meets;
    };
    const Case cases[] = {
        {"apart along the axis", {v2(2.1, 0), v2(1, 0), v2(1, 0.5)}, false},
        {"end to end", {v2(2, 0), v2(1, 0), v2(1, 0.5)}, true},
        {"overlapping across", {v2(0.5, 0.8), v2(0, 1), v2(0.4, 0.2)}, true},
        {"turned, past the corner", {v2(1.45, 0.95), diagonal, v2(0.6, 0.1)}, false},
        {"turned, over the corner", {v2(1.4, 0.9), diagonal, v2(0.6, 0.1)}, true},
        {"inside", {v2(0.2, 0.1), diagonal, v2(0.1, 0.1)}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.meets(c.b), c.meets) << c.what;
        EXPECT_EQ(c.b.meets(a), c.meets) << c.what << ", asked the other way";
    }
    EXPECT_TRUE(a.meets_segment(v2(-2, 0), v2(2, 0.1))) << "through";
    EXPECT_TRUE(a.meets_segment(v2(0.1, 0.1), v2(0.2, 0.2))) << "inside";
    EXPECT_FALSE(a.meets_segment(v2(0.5, 2), v2(2, 0.1))) << "past the corner";
    EXPECT_FALSE(a.meets_segment(v2(-2, 0.6), v2(2, 0.6))) << "alongside";
}

// Parts with no room for their name: before, the name was written across
// the box's centre at the box's size, far outside the part.
TEST(LabelPart, ANameWithoutRoomIsShrunkOrLeftOffInWords) {
    struct Case {
        const char* what;
        polygons_t polygons;
        bool labelled;
    };
    const Case cases[] = {
        // Too thin for any place at the finest map, but straight along the
        // box's centre line: the box-sized name fits.
        {"flat sliver", {rect(0, 0, 10, 1e-7)}, true},
        // A diagonal sliver, and an L whose box centre is not on it.
        {"diagonal sliver",
         {{v2(0, 0), v2(1e-6, 0), v2(10, 10 - 1e-6), v2(10, 10), v2(10 - 1e-6, 10)}},
         false},
        {"thin L", {{v2(0, 0), v2(10, 0), v2(10, 1e-6), v2(1e-6, 1e-6), v2(1e-6, 10), v2(0, 10)}}, false},
        // A roomy square: its name at the roomiest place, whole.
        {"square", {rect(0, 0, 4, 4)}, true},
        // Square registration holes, one at the centre: the name finds a
        // place between them.
        {"holed square",
         {rect(0, 0, 10, 10), reversed(rect(4.6, 4.6, 5.4, 5.4)), reversed(rect(2, 2, 2.8, 2.8)),
          reversed(rect(7.2, 7.2, 8, 8))},
         true},
    };
    for (const Case& c : cases) {
        const auto part = part_of("52:12", c.polygons);
        // Drawn through every point: thinned, a sliver's outline would be a
        // diagonal across it, which no name may cross.
        part->min_point_spacing = 0;
        label_part(part);
        EXPECT_TRUE(part->labels_inside()) << c.what << ": a stroke runs outside the part";
        EXPECT_EQ(!part->labels.empty(), c.labelled) << c.what;
        if (c.labelled)
            EXPECT_TRUE(part->warnings.empty()) << c.what;
        else
            EXPECT_EQ(part->warnings,
                      std::vector<std::string>{"label \"52:12\" left off: the part has no room for it"})
                << c.what;
    }
}

// With a least text size, a part narrower or lower than its name at that
// size has no room for it anywhere: left off in words, as the search over
// every map left it, without the search. A part with room keeps its name.
TEST(LabelPart, APartSmallerThanItsNameAtTheLeastSizeLeavesItOff) {
    const struct {
        const char* what;
        polygon_t outline;
        bool labelled;
    } cases[] = {
        {"speck 0.3 mm square", rect(0, 0, 0.0118, 0.0118), false},
        {"strip lower than a capital", rect(0, 0, 5, 0.015), false},
        {"square narrower than the name", rect(0, 0, 0.03, 0.03), false},
        {"strip with room", rect(0, 0, 5, 0.05), true},
        {"square with room", rect(0, 0, 0.2, 0.2), true},
    };
    for (const auto& c : cases) {
        const auto part = part_of("52:12", {c.outline});
        part->least_text = 0.02;
        label_part(part);
        EXPECT_EQ(!part->labels.empty(), c.labelled) << c.what;
        EXPECT_EQ(part->warnings.empty(), c.labelled) << c.what;
        if (!c.labelled) {
            EXPECT_EQ(part->warnings,
                      std::vector<std::string>{"label \"52:12\" left off: the part has no room for it"})
                << c.what;
        }
    }
}

// A joint labels each chunk with the name of the chunk across it. A long
// name on a small tab ran past the tab's end; now it is shrunk to the tab or
// left off, and every chunk says which.
TEST(SplitPart, JointLabelsStayOnTheirChunks) {
    for (const char* name : {"Z-3", "a-long-part-name-from-the-model"}) {
        SCOPED_TRACE(name);
        const part_list_t chunks = split_part(part_of(name, {rect(0, 0, 60, 10)}), v2(48, 24), 0.5, 0.002);
        ASSERT_EQ(chunks.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const part_t& chunk = *chunks[i];
            EXPECT_TRUE(chunk.labels_inside()) << chunk.name << ": a stroke runs outside the chunk";
            const std::string other = chunks[1 - i]->name;
            if (chunk.labels.empty())
                EXPECT_EQ(
                    chunk.warnings,
                    std::vector<std::string>{"label \"" + other +
                                             "\" of the joined piece left off: no room for it at the joint"})
                    << chunk.name;
            else
                EXPECT_TRUE(chunk.warnings.empty()) << chunk.name;
        }
    }
}

// The part's own texts go to the chunk that holds them whole; a text the
// cut runs through was copied onto both chunks, across the cut, and is now
// left off in words.
TEST(SplitPart, TextsTheCutRunsThroughAreLeftOffInWords) {
    const auto part = part_of("Z-3", {rect(0, 0, 60, 10)});
    part->add_label("7", v2(10, 5), 2, v2(1, 0));
    part->add_label("12", v2(29.75, 8), 1, v2(1, 0));
    part->add_label("345", v2(50, 5), 2, v2(1, 0));
    ASSERT_EQ(part->label_texts.size(), 3u);
    const part_list_t chunks = split_part(part, v2(48, 24), 0.5, 0.002);
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<std::string> texts[2], warnings;
    for (size_t i = 0; i < 2; ++i) {
        const part_t& chunk = *chunks[i];
        EXPECT_TRUE(chunk.labels_inside()) << chunk.name << ": a stroke runs outside the chunk";
        EXPECT_EQ(chunk.labels.size(), chunk.label_colors.size());
        size_t strokes = 0;
        for (const label_text_t& t : chunk.label_texts) {
            texts[i].push_back(t.text);
            strokes += t.count;
            ASSERT_LE(t.first + t.count, chunk.labels.size());
        }
        EXPECT_EQ(strokes, chunk.labels.size()) << chunk.name << ": strokes outside every text";
        for (const std::string& w : chunk.warnings)
            if (w.find("joined piece") == std::string::npos) warnings.push_back(w);
    }
    // Each chunk also names the other at the joint.
    EXPECT_EQ(texts[0], (std::vector<std::string>{"Z-3:2", "7"}));
    EXPECT_EQ(texts[1], (std::vector<std::string>{"Z-3:1", "345"}));
    EXPECT_EQ(warnings,
              std::vector<std::string>{"label \"12\" left off: the cut between pieces runs through it"});
}

}  // namespace
