// Hit testing the heads-up display: 10,000 pointer positions over 200
// rectangular items of one root view (a 20 × 10 grid of 30-pixel squares,
// 40 pixels apart), through the display manager's hit test, beside a
// brute-force loop over the same rectangles, last drawn first. Goal: the
// display within 2 times of the loop.
#include <benchmark/benchmark.h>

#include <random>

#include "Application/HUD/akHUDItem.h"
#include "Application/HUD/akHUDManager.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawSystem.h"

namespace {

// Each cell is 40 pixels wide and its square 30, so the squares cover 900 of every 1,600 pixels of
// the 800 × 400 view. Of 10,000 uniform points about 5,625 should land on a square, and the rest
// fall in the gaps.
constexpr int kColumns = 20, kRows = 10, kPitch = 40, kSide = 30, kPoints = 10000;

class Square : public akHUD::View2d {
public:
    double preferredWidth() override { return kSide; }
    double preferredHeight() override { return kSide; }
    void emitItem(akGR::DrawEmitter& emitter) override {
        emitter.setRectangle(width, height);
        emitter.emit();
    }
};

struct Rect {
    double x0, y0, x1, y1;
    const void* item;
};

struct Display : core_test::Core {
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    vnGeom::Camera::Viewport viewport;
    akHUD::Manager* manager = nullptr;
    // The root is held by reference here, while the manager is a bare pointer that the destructor
    // has to give up through destroy().
    vn::Reference<akHUD::View2d> root{new akHUD::View2d};
    std::vector<Rect> rects;
    std::vector<vnLinear::Point2> points;

    Display() {
        services.base.info.add(&drawSystem);
        viewport.setSize(kColumns * kPitch, kRows * kPitch);
        manager = new akHUD::Manager(nullptr, &viewport);
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kColumns; ++i) {
                vn::Reference<Square> square(new Square);
                square->clips = true;  // points outside never reach its items
                root->addChild(square.get());
                // The offset of 5 is half the 10 pixels left over in a cell, which centres the
                // square. Column 3 starts at 3 × 40 + 5 = 125 and ends at 155.
                akHUD::setLeft(square.get(), {0, double(i * kPitch + 5), true});
                akHUD::setTop(square.get(), {0, double(j * kPitch + 5), true});
                // Window rectangles: y grows upwards from the bottom.
                const double top = kRows * kPitch - (j * kPitch + 5);
                // Row 0 has its top at 400 - 5 = 395 and its bottom at 365. The rectangles are
                // stored in the order the children are added, which lets the brute-force loop walk
                // them backwards to meet the last drawn first.
                rects.push_back(
                    {double(i * kPitch + 5), top - kSide, double(i * kPitch + 5 + kSide), top, square.get()});
            }
        manager->setRootView(root.get());
        manager->setReady(true);
        manager->update();
        // The fixed seed gives both benchmarks the same points, although each builds its own
        // Display.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> x(0, kColumns * kPitch), y(0, kRows * kPitch);
        for (int k = 0; k < kPoints; ++k) points.push_back(vnLinear::Point2(x(random), y(random)));
    }
    // The body runs before the members are destroyed, so the manager goes while the root view,
    // viewport and draw system it was set up with still exist.
    ~Display() { manager->destroy(); }
};

void HUDManagerHitTest(benchmark::State& state) {
    Display display;
    vn::vector<akHUD::HitItem> hits;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const vnLinear::Point2& p : display.points) {
            display.manager->hitTest(p, hits);
            // The comparison adds at most 1 for a point, however many items the hit list holds,
            // which keeps the count comparable with the one made from the rectangles.
            found += !hits.empty();
        }
        benchmark::DoNotOptimize(found);
    }
    int expected = 0;
    for (const vnLinear::Point2& p : display.points)
        for (const Rect& r : display.rects)
            if (p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) {
                ++expected;
                break;
            }
    // found holds the last pass only, as it is reset at the start of each. The division is in
    // integers: with 5,625 expected, fewer than 5,062 hits is an error. The margin is one-sided,
    // so surplus hits pass.
    if (found < expected * 9 / 10) state.SkipWithError("the display missed its items");
    state.counters["hits"] = found;
}
BENCHMARK(HUDManagerHitTest)->Unit(benchmark::kMillisecond);

void BruteForceRectangles(benchmark::State& state) {
    Display display;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const vnLinear::Point2& p : display.points) {
            const void* hit = nullptr;
            // The index is tested before it is decremented, so the body sees size - 1 down to 0,
            // and an empty list ends at once without the unsigned index wrapping into the body.
            for (size_t k = display.rects.size(); k-- > 0;) {
                const Rect& r = display.rects[k];
                if (p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) {
                    hit = r.item;
                    break;
                }
            }
            found += hit != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = found;
}
BENCHMARK(BruteForceRectangles)->Unit(benchmark::kMillisecond);

}  // namespace
