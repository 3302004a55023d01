/*
 * Runs one seeded sequence of edits, undos and redos on three blinns, a planar and a layered
 * material, and holds the result of each step against plain copies of the expected values. The
 * manager's states and the expected snapshots sit in two parallel vectors, and one index tells
 * where in that history the document stands. A change appends to both and cuts off what lay ahead
 * of the index, while an undo or redo moves the index and goes to the state stored there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MaterialTestSupport.h"

using material_test::Materials;

namespace {

// What the attributes should hold after a step.
struct Snapshot {
    std::vector<akMAT::Color> colors;
    std::vector<std::pair<double, double>> shading;
    std::vector<std::string> names;  // blinns, then the planar, then the layered
    std::vector<akDMD::Material*> layers;
    double angle = 0, offset = 0.5, width = 1;
};

// 200 seeded steps of changes, undo and redo; after each, the attributes and
// their render materials against the model.
TEST(MaterialUndoModel, SeededStepsAgainstAModel) {
    Materials f;
    akDMD::Image* image = f.image(vnOS::Uuid(9, 9, 9, 9), 4, 4);
    std::vector<material_test::TestBlinn*> blinns = {f.blinn(), f.blinn(), f.blinn()};
    material_test::TestPlanar* planar = f.planar();
    material_test::TestLayered* layered = f.layered();
    f.change(planar, [&] { planar->attach(image); });
    std::vector<akDMD::Material*> materials(blinns.begin(), blinns.end());
    materials.push_back(planar);
    materials.push_back(layered);

    Snapshot start;
    for (auto* b : blinns) {
        start.colors.push_back(b->getColor());
        start.shading.push_back({b->getColorUV()[0], b->getColorUV()[1]});
    }
    start.names.assign(materials.size(), "");
    std::vector<Snapshot> model = {start};
    // Entry 0 is taken after the image is attached, so no undo in the loop can reach a planar
    // without it.
    std::vector<vn::Reference<akTXN::State>> states = {f.services.manager.currentState()};
    std::size_t at = 0;

    std::mt19937 random(20261213);
    // The standard fixes the output of mt19937 but not that of its distributions, so a plain
    // remainder gives the same sequence on every library. n must be above zero.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto check = [&](int step) {
        const Snapshot& s = model[at];
        for (std::size_t i = 0; i < blinns.size(); ++i) {
            const akMAT::Blinn& render = blinns[i]->blinn();
            EXPECT_EQ(std::memcmp(&blinns[i]->getColor(), &s.colors[i], sizeof(akMAT::Color)), 0) << step;
            EXPECT_EQ(blinns[i]->getColorUV()[0], s.shading[i].first) << step;
            EXPECT_EQ(blinns[i]->getColorUV()[1], s.shading[i].second) << step;
            // A new Blinn fed with the expected values works out the diffuse colour and gloss from
            // scratch, so a render material left stale by an undo differs from it.
            akMAT::Blinn fresh(false);
            fresh.setColor(s.colors[i]);
            fresh.setColorUV(s.shading[i].first, s.shading[i].second);
            EXPECT_EQ(std::memcmp(&render.diffuseColor, &fresh.diffuseColor, sizeof(akMAT::Color)), 0)
                << step;
            EXPECT_EQ(render.gloss, fresh.gloss) << step;
        }
        for (std::size_t i = 0; i < materials.size(); ++i) {
            EXPECT_EQ(std::string(materials[i]->getName().asCString()), s.names[i]) << step;
            EXPECT_EQ(std::string(materials[i]->getMaterial()->getName().asCString()), s.names[i]) << step;
        }
        // ASSERT leaves only this lambda, before the loop below could index past the shorter list.
        // The step loop then stops on HasFailure.
        ASSERT_EQ(layered->getLayers().size(), int(s.layers.size())) << step;
        ASSERT_EQ(layered->layered().getLayers().size(), int(s.layers.size())) << step;
        auto drawn = layered->layered().getLayers().begin();
        for (std::size_t i = 0; i < s.layers.size(); ++i, ++drawn) {
            EXPECT_EQ(layered->getLayers()[int(i)], s.layers[i]) << step;
            EXPECT_EQ(drawn->get(), s.layers[i]->getLayerMaterial().get()) << step;
        }
        EXPECT_EQ(planar->getAngle(), s.angle) << step;
        EXPECT_EQ(planar->projection().getAngle(), s.angle) << step;
        EXPECT_EQ(planar->projection().getOffset(), s.offset) << step;
        EXPECT_EQ(planar->projection().getSize().x, s.width) << step;
    };

    for (int step = 0; step < 200; ++step) {
        // Numbers 5 and 6 mean undo and redo. With nothing to undo or redo they go through op % 5
        // instead and become a colour or a shading change, so a 5 drawn while at is 0 sets a
        // colour.
        const int op = pick(7);
        if (op == 5 && at > 0) {
            f.services.manager.gotoState(states[--at]);
        } else if (op == 6 && at + 1 < states.size()) {
            f.services.manager.gotoState(states[++at]);
        } else {
            Snapshot next = model[at];
            const int b = pick(int(blinns.size()));
            switch (op % 5) {
                case 0: {
                    const akMAT::Color c{float(pick(256)) / 255, float(pick(256)) / 255,
                                         float(pick(256)) / 255, 1};
                    f.change(blinns[b], [&] { blinns[b]->setColor(c); });
                    next.colors[b] = c;
                    break;
                }
                case 1: {
                    const double u = pick(11) / 10.0, v = pick(11) / 10.0;
                    f.change(blinns[b], [&] { blinns[b]->setShading(u, v); });
                    next.shading[b] = {u, v};
                    break;
                }
                case 2: {
                    const int m = pick(int(materials.size()));
                    char text[16];
                    // The step number makes each name unique, so a name left over from another
                    // state cannot pass. The longest, m199, fits the buffer.
                    std::snprintf(text, sizeof text, "m%d", step);
                    const std::string name = text;
                    f.change(materials[m], [&] { materials[m]->setName(vnString::IString(name.c_str())); });
                    next.names[m] = name;
                    break;
                }
                case 3: {
                    akDMD::Material* layer = pick(2) ? static_cast<akDMD::Material*>(planar) : blinns[b];
                    f.change(layered, [&] { layered->add(layer); });
                    // The same material may be drawn again, and each add is expected to give an
                    // entry of its own.
                    next.layers.push_back(layer);
                    break;
                }
                default: {
                    const double angle = pick(8) * 0.25, offset = pick(5) * 0.5, width = 1 + pick(3);
                    f.change(planar, [&] {
                        planar->setAngle(angle);
                        planar->setOffset(offset);
                        planar->setSize({width, 2, 1});
                    });
                    next.angle = angle;
                    next.offset = offset;
                    next.width = width;
                    break;
                }
            }
            // Cut both vectors before the push, or the new pair would land behind the abandoned
            // redo entries. With at 1 and three states, the resize leaves two, the push makes
            // three again and at becomes 2.
            states.resize(at + 1);
            model.resize(at + 1);
            states.push_back(f.services.manager.currentState());
            model.push_back(next);
            ++at;
        }
        check(step);
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace
