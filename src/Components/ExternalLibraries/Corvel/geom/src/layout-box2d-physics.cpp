// Bodies, settling, overlap removal, frames and the driver of the
// physics-driven layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <box2d/box2d.h>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"

namespace corvel {

namespace {

using vec2 = vec_t<2, double>;

const double kPi = 3.14159265358979323846;

// Null for the walls and the lid, whose definition carries no pointer. It doesn't own the part;
// the shared pointer in the page's map keeps it alive.
part_t* body_part(b2Body* body) { return reinterpret_cast<part_t*>(body->GetUserData().pointer); }

// The first fixture speaks for the body, because set_category writes the same filter to all of
// them.
unsigned short body_category(b2Body* body) {
    const b2Fixture* f = body->GetFixtureList();
    return f ? f->GetFilterData().categoryBits : 0;
}

b2Body* body_of(const layout_state_t& s, int page, const part_ptr& part) { return s.parts.at(page).at(part); }

// Larger outer outline first; the order of equal areas is not fixed.
void sort_by_area(std::vector<part_ptr>& list) {
    std::sort(list.begin(), list.end(), [](const part_ptr& a, const part_ptr& b) {
        return signed_poly_area(a->polygons[0]) > signed_poly_area(b->polygons[0]);
    });
}

void add_box_fixture(b2Body* body, double hx, double hy, double cx, double cy) {
    b2PolygonShape shape;
    shape.SetAsBox(static_cast<float>(hx), static_cast<float>(hy),
                   b2Vec2(static_cast<float>(cx), static_cast<float>(cy)), 0);
    body->CreateFixture(&shape, 0);
}

// Falling and settled parts share the positive group 2, so Box2D makes them collide with one
// another whatever the masks say. Against walls and lid the groups differ and the masks decide;
// the falling mask lacks one bit that the settled mask has.
void set_falling(b2Body* body) { set_category(body, falling_category, 0xFFFB, 2); }
void set_settled(b2Body* body) { set_category(body, settled_category, 0xFFFF, 2); }

// Whether the run has done the work it may: no part is tried after it.
bool spent(const layout_state_t& s) { return s.max_work > 0 && s.work >= s.max_work; }

void freeze_at_origin(b2Body* body) {
    body->SetTransform(b2Vec2(0, 0), 0);
    body->SetType(b2_staticBody);
}

}  // namespace

MyRayCastCallback::~MyRayCastCallback() = default;

// Returning the fraction clips the ray at this hit, so later reports can only be nearer and the
// last one stored is the nearest.
float MyRayCastCallback::ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float f) {
    fraction = f;
    return f;
}

MyQueryCallback::~MyQueryCallback() = default;

// State is raised to 3 by a settled part and never lowered here, so the caller has to reset it
// before a query.
bool MyQueryCallback::ReportFixture(b2Fixture* f) {
    fixture = f;
    switch (body_category(f->GetBody())) {
        case settled_category:
            state = 3;
            break;
        case wall_category:
        case lid_category:
        case falling_category:
            break;
        default:
            throw data_error("unknown collision category");
    }
    // Asks Box2D to go on to the next fixture.
    return true;
}

layout_state_t::layout_state_t(const prop_manager& props, double sheet_width, double sheet_height)
    : slow_threshold(props.get<double>("layout_slow_threshold")),
      slow_angular_threshold(props.get<double>("layout_slow_angular_threshold")),
      slow_count(props.get<int>("layout_slow_count")),
      offset(props.get<double>("layout_offset")),
      steps_per_frame(props.get<int>("layout_steps_per_frame")),
      overlap_threshold(props.get<double>("overlap_threshold")) {
    // simulate_page takes the step number modulo this value, so zero must not get through.
    if (steps_per_frame < 1)
        throw data_error(format("layout_steps_per_frame is %d; it must be at least 1", steps_per_frame));
    // The sheet's longer side becomes 10 simulation units: a 24 by 12 sheet gets a scale of 10 /
    // 24 and measures 10 by 5.
    scale = 10 / std::max(sheet_width, sheet_height);
    width = sheet_width * scale;
    height = sheet_height * scale;
}

layout_state_t::~layout_state_t() { destroy_layout_state(*this); }

// Opens a sheet as a world of its own, with gravity towards y = 0. The index returned is valid for
// worlds and parts alike, which must keep the same length.
int layout_state_t::add_page() {
    b2World* world = new b2World(b2Vec2(0, -10));
    world->SetAllowSleeping(true);
    world->SetContinuousPhysics(true);
    worlds.push_back(world);
    parts.resize(worlds.size());
    const double W = width, H = height;

    b2BodyDef def;
    b2Body* walls = world->CreateBody(&def);
    // SetAsBox takes half sizes. The first box fills x from -W to 0, the second from W to 2W, and
    // the third is the floor from y = -H to 0, so their inner faces are the sheet's edges.
    add_box_fixture(walls, W / 2, H, -W / 2, H / 2);
    add_box_fixture(walls, W / 2, H, 3 * W / 2, H / 2);
    add_box_fixture(walls, W, H / 2, W / 2, -H / 2);
    set_category(walls, wall_category, 0xFFFF, -3);

    b2Body* lid = world->CreateBody(&def);
    // Fills y from H to 2H. New parts start in that same space, which is why the lid has a
    // category and mask apart from the walls.
    add_box_fixture(lid, W, H / 2, W / 2, 3 * H / 2);
    set_category(lid, lid_category, 0xFFF7, -4);
    return static_cast<int>(worlds.size()) - 1;
}

// The driver calls this before it returns and the destructor calls it again; clearing the lists
// leaves nothing to delete twice.
void destroy_layout_state(layout_state_t& s) {
    for (b2World* w : s.worlds) delete w;
    s.worlds.clear();
    s.parts.clear();
    s.slow_steps.clear();
    s.convex.clear();
    s.oversize.clear();
}

// Box2D keeps filters on fixtures, not on bodies, so this has an effect only once the fixtures
// have been created.
void set_category(b2Body* body, unsigned short category, unsigned short mask, short group) {
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        b2Filter filter = f->GetFilterData();
        filter.categoryBits = category;
        filter.maskBits = mask;
        filter.groupIndex = group;
        f->SetFilterData(filter);
    }
}

// Enters the body in the page's map and in slow_steps, which DestroyBody undoes. The position is
// that of the part's box min corner at angle zero, since the pieces are laid out from there.
// Callers set the category straight afterwards.
b2Body* create_part_body(layout_state_t& s, int page, double x, double y, const part_ptr& part) {
    b2World* world = s.worlds.at(page);
    auto& map = s.parts.at(page);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(static_cast<float>(x), static_cast<float>(y));
    def.angle = 0;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.enabled = true;
    def.userData.pointer = reinterpret_cast<std::uintptr_t>(part.get());
    b2Body* body = world->CreateBody(&def);
    // A page has one body per part; a second one would replace this entry and leave the first body
    // without an owner in the map.
    map[part] = body;
    s.slow_steps[body] = 0;
    auto it = s.convex.find(part);
    if (it != s.convex.end()) {
        for (const polygon_t& piece : it->second) {
            // Box2D aborts on a hull it can't build, so the test is repeated right before the
            // shape is set.
            if (!fits_box2d_polygon(piece)) continue;
            std::vector<b2Vec2> pts;
            for (const vec2& p : piece) pts.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]));
            b2PolygonShape shape;
            shape.Set(pts.data(), static_cast<int32>(pts.size()));
            b2FixtureDef fd;
            fd.shape = &shape;
            // Without friction or bounce, parts slide into gaps and come to rest instead of
            // jamming or hopping.
            fd.friction = 0;
            fd.restitution = 0;
            fd.density = 1;
            fd.isSensor = false;
            body->CreateFixture(&fd);
        }
    }
    return body;
}

void DestroyBody(layout_state_t& s, int page, part_t* part) {
    auto& map = s.parts.at(page);
    auto it = std::find_if(map.begin(), map.end(), [part](const auto& e) { return e.first.get() == part; });
    if (!(it != map.end())) assertion_failed("DestroyBody", __FILE__, __LINE__, "it != parts[page].end()");
    b2Body* body = it->second;
    // Done while the address is still valid; a key left behind would point to a destroyed body.
    s.slow_steps.erase(body);
    s.worlds.at(page)->DestroyBody(body);
    map.erase(it);
}

std::vector<part_ptr> parts_on_page(const layout_state_t& s, int page) {
    std::vector<part_ptr> list;
    for (const auto& e : s.parts.at(page)) list.push_back(e.first);
    return list;
}

// Measures the part's real outlines, not the simplified fixtures, in simulation units. They are
// moved and scaled as in the decomposition, so both share the body's origin. Walls and lid carry
// no part and fail the assertion.
box_t<2, double> tight_box(const layout_state_t& s, b2Body* body) {
    if (!body->GetUserData().pointer)
        assertion_failed("tight_box", __FILE__, __LINE__, "body->GetUserData()");
    const part_t* part = body_part(body);
    const vec2 m = part->box.min;
    const b2Transform& xf = body->GetTransform();
    box_t<2, double> box;
    for (const polygon_t& poly : part->polygons)
        for (const vec2& p : poly) {
            const b2Vec2 local(static_cast<float>((p[0] - m[0]) * s.scale),
                               static_cast<float>((p[1] - m[1]) * s.scale));
            const b2Vec2 w = b2Mul(xf, local);
            box.enlarge(vec2(w.x, w.y));
        }
    return box;
}

box_t<2, double> fixture_box(b2Body* body) {
    const b2Rot& q = body->GetTransform().q;
    box_t<2, double> box;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetType() != b2Shape::e_polygon) continue;
        const auto* shape = static_cast<const b2PolygonShape*>(f->GetShape());
        for (int i = 0; i < shape->m_count; ++i) {
            // Rotates only; the position is added once to the finished box below.
            const b2Vec2 v = b2Mul(q, shape->m_vertices[i]);
            box.enlarge(vec2(v.x, v.y));
        }
    }
    const b2Vec2& p = body->GetPosition();
    box.min = box.min + vec2(p.x, p.y);
    box.max = box.max + vec2(p.x, p.y);
    return box;
}

// Lowers a falling body straight down to just above what has settled, which saves simulating the
// fall. The category must be set first: the query also meets the body's own fixtures, which would
// block it if settled and throw if unknown.
void drop_body(b2World* world, b2Body* body, double tolerance) {
    const box_t<2, double> b = fixture_box(body);
    // A ray of zero length aborts Box2D; a body on or below the floor stays.
    if (b.empty() || !(b.min[1] > 0)) return;
    MyRayCastCallback ray;
    world->RayCast(&ray, b2Vec2(static_cast<float>(b.min[0]), static_cast<float>(b.min[1])),
                   b2Vec2(static_cast<float>(b.min[0]), 0.0f));
    // The ray runs from the box's lower left corner to the floor, so this bounds the drop. A
    // corner at height 5 and a hit at fraction 0.6 give 3.
    double hi = ray.fraction * static_cast<float>(b.min[1]);
    double lo = 0;
    MyQueryCallback query;
    // Halves the range until it is narrower than the tolerance: from 3 down to below 0.01 takes
    // nine rounds. Boxes are compared, not outlines, so a body may stop a little early.
    while (hi - lo >= tolerance) {
        const double mid = (lo + hi) / 2;
        b2AABB aabb;
        aabb.lowerBound.Set(static_cast<float>(b.min[0]), static_cast<float>(b.min[1] - mid));
        aabb.upperBound.Set(static_cast<float>(b.max[0]), static_cast<float>(b.max[1] - mid));
        query.state = 1;
        world->QueryAABB(&query, aabb);
        if (query.state == 3)
            hi = mid;
        else
            lo = mid;
    }
    const b2Vec2 p = body->GetPosition();
    // Uses lo, which is 0 or a distance at which the query met no settled part.
    body->SetTransform(b2Vec2(p.x, static_cast<float>(p.y - lo)), body->GetAngle());
}

// Advances one sheet until the steps run out or nothing moves. Bodies that stay slow long enough
// are frozen, so later parts can rest on them without pushing them.
void simulate_page(layout_state_t& s, int page, int steps, frames_t& out) {
    b2World* world = s.worlds.at(page);
    for (int i = 0; i < steps; ++i) {
        // The step counter runs on across sheets and calls, so frames come at an even rate over
        // the whole run.
        if (s.replay && s.step % s.steps_per_frame == 0) export_layout_frame(out, s, false);
        if (world->GetBodyCount() == 0) break;
        int moving = 0;
        for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
            if (body->GetType() != b2_dynamicBody || !body->IsAwake()) continue;
            int& count = s.slow_steps[body];
            const b2Vec2 v = body->GetLinearVelocity();
            const double w = body->GetAngularVelocity();
            const double vx = v.x, vy = v.y;
            const double slow = s.slow_threshold;
            // Slow steps must be consecutive. With a slow_count of 3, the sequence slow, slow,
            // fast, slow, slow, slow freezes the body at the sixth.
            if (vx * vx + vy * vy <= slow * slow && std::fabs(w) <= s.slow_angular_threshold)
                ++count;
            else
                count = 0;
            if (count >= s.slow_count)
                body->SetType(b2_staticBody);
            else
                ++moving;
        }
        // Bodies that are asleep or frozen don't count as moving, so a quiet sheet costs no
        // further work.
        if (moving == 0) break;
        // A fixed thirtieth of a second keeps the result independent of the machine's speed; 100
        // steps are a little over 3 simulated seconds.
        world->Step(1.0f / 30.0f, 8, 4);
        world->ClearForces();
        // Work is counted in steps weighted by the number of bodies, not in time, so equal runs
        // stop at the same point. A sheet with 64 bodies, walls and lid included, costs 1.5 a
        // step.
        s.work += 1 + world->GetBodyCount() / 128.0;
        ++s.step;
    }
}

// Finds the pairs whose boxes meet, as a cheap filter before outlines are intersected. Partners
// are stored under the later part of the list, so a pair appears once and no part is paired with
// itself. With the list sorted by size, a partner is at least as large.
std::unordered_map<part_ptr, std::vector<part_ptr>, hash_t> candidate_overlaps(
    const layout_state_t& s, int page, const std::vector<part_ptr>& list) {
    std::vector<box_t<2, double>> boxes;
    std::vector<segment_t<2>> diagonals;
    for (const part_ptr& p : list) {
        boxes.push_back(tight_box(s, body_of(s, page, p)));
        // A box goes into the tree as its diagonal, whose bounds are the box itself.
        diagonals.emplace_back(boxes.back().min, boxes.back().max);
    }
    std::unordered_map<part_ptr, std::vector<part_ptr>, hash_t> pairs;
    abb_tree_t<2, 1> tree(diagonals);
    std::vector<const abb_leaf_t<2, 1>*> hits;
    for (std::size_t j = 0; j < list.size(); ++j) {
        hits.clear();
        tree.intersect_box(boxes[j], hits);
        for (const auto* leaf : hits)
            if (leaf->index >= 0 && static_cast<std::size_t>(leaf->index) < j)
                pairs[list[j]].push_back(list[leaf->index]);
    }
    return pairs;
}

// Intersects the outer outlines in the frame and unit of a's part, so the threshold is an area in
// the model's unit, not in simulation scale. An overlap up to the threshold comes back empty.
polygons_t overlap_polygons(const layout_state_t& s, b2Body* a, b2Body* b) {
    const part_t* A = body_part(a);
    const part_t* B = body_part(b);
    polygon_t pa, pb;
    for (const vec2& p : A->polygons.at(0)) pa.push_back(p - A->box.min);
    const b2Transform& xa = a->GetTransform();
    const b2Transform& xb = b->GetTransform();
    for (const vec2& p : B->polygons.at(0)) {
        const vec2 d = (p - B->box.min) * s.scale;
        const b2Vec2 w = b2Mul(xb, b2Vec2(static_cast<float>(d[0]), static_cast<float>(d[1])));
        // Takes the point from the sheet back into a's own frame, undoing a's rotation and
        // position.
        const b2Vec2 l = b2MulT(xa, w);
        pb.push_back(vec2(l.x, l.y) * (1 / s.scale));
    }
    polygons_t I = polygon_intersection(polygons_t{pa}, polygons_t{pb});
    if (signed_poly_area(I) > s.overlap_threshold) return I;
    return {};
}

// Goes through a sheet from the largest part down and takes off those that stick out of it or
// overlap a part already kept. Bodies are destroyed on the way, which is possible because list and
// pairs are copies made beforehand.
std::vector<part_ptr> remove_overlapping_parts(layout_state_t& s) {
    std::vector<part_ptr> removed;
    const box_t<2, double> sheet(vec2(0, 0), vec2(s.width, s.height));
    for (int page = 0; page < static_cast<int>(s.worlds.size()); ++page) {
        std::vector<part_ptr> list = parts_on_page(s, page);
        sort_by_area(list);
        const auto pairs = candidate_overlaps(s, page, list);
        std::unordered_set<part_ptr, hash_t> kept;
        for (const part_ptr& P : list) {
            b2Body* body = body_of(s, page, P);
            // An oversize part is excused from lying inside the sheet, but not from the overlap
            // test.
            bool stays = s.oversize.count(P) || sheet.contains(tight_box(s, body));
            auto it = pairs.find(P);
            if (stays && it != pairs.end())
                for (const part_ptr& E : it->second)
                    if (kept.count(E) && !overlap_polygons(s, body, body_of(s, page, E)).empty()) {
                        stays = false;
                        break;
                    }
            if (stays) {
                kept.insert(P);
            } else {
                removed.push_back(P);
                DestroyBody(s, page, P.get());
            }
        }
    }
    return removed;
}

// Appends a snapshot of all sheets, in the sheet's own unit. Overlaps are worked out on request,
// and a pair's polygons go to the later part of the two, in whose frame overlap_polygons gives
// them.
void export_layout_frame(frames_t& out, const layout_state_t& s, bool with_overlaps) {
    std::unordered_map<part_ptr, std::vector<std::pair<part_ptr, polygons_t>>, hash_t> overlaps;
    if (with_overlaps) {
        log_printf("getting overlaps\n");
        int count = 0;
        for (int page = 0; page < static_cast<int>(s.worlds.size()); ++page) {
            const std::vector<part_ptr> list = parts_on_page(s, page);
            const auto pairs = candidate_overlaps(s, page, list);
            for (const part_ptr& P : list) {
                auto it = pairs.find(P);
                if (it == pairs.end()) continue;
                for (const part_ptr& E : it->second) {
                    polygons_t o = overlap_polygons(s, body_of(s, page, P), body_of(s, page, E));
                    const double area = poly_area(o);
                    log_printf("overlap area: %g\n", area);
                    if (!o.empty() && area < s.overlap_threshold) o.clear();
                    if (!o.empty()) ++count;
                    overlaps[P].emplace_back(E, std::move(o));
                }
            }
        }
        if (count != 0) log_printf("final part overlaps = %d\n", count);
    }
    layout_t frame(s.worlds.size());
    for (std::size_t page = 0; page < s.worlds.size(); ++page) {
        for (const auto& [part, body] : s.parts[page]) {
            const b2Vec2 p = body->GetPosition();
            polygons_t polys;
            auto it = overlaps.find(part);
            if (it != overlaps.end())
                for (const auto& e : it->second) polys.insert(polys.end(), e.second.begin(), e.second.end());
            // fmod keeps the sign, so a body turned by -450 degrees is reported at -90.
            frame[page].emplace_back(vec2(p.x / s.scale, p.y / s.scale),
                                     std::fmod(body->GetAngle() * 180 / kPi, 360.0), part, polys);
        }
        // Makes the order within a frame independent of the map's; parts with equal names may come
        // in any order.
        std::sort(frame[page].begin(), frame[page].end(),
                  [](const LayoutInfo& a, const LayoutInfo& b) { return a.part->name < b.part->name; });
    }
    out.push_back(std::move(frame));
}

// Offers the parts left to one sheet, largest first, in two orientations and up to four starting
// places. Parts that settle are erased from remaining_parts, so the caller finds there what still
// needs a place.
void trial_fill(layout_state_t& s, int page, frames_t& out, std::vector<part_ptr>& remaining_parts) {
    const std::size_t n = remaining_parts.size();
    if (n == 0) return;
    const double W = s.width, H = s.height;
    // A copy, because remaining_parts loses entries during the loop.
    std::vector<part_ptr> order = remaining_parts;
    sort_by_area(order);
    for (const part_ptr& P : order) {
        // Checked between parts, so a part already begun still gets all its tries.
        if (spent(s)) break;
        s.work += 1;
        b2Body* body = create_part_body(s, page, 0, H, P);
        set_falling(body);
        bool placed = false;
        for (double a : {0.0, kPi}) {
            // Turned at the origin first, so that the box read next gives the offset of its corner
            // from the body's position.
            body->SetTransform(b2Vec2(0, 0), static_cast<float>(a));
            const box_t<2, double> b = fixture_box(body);
            const double w = b.sizes()[0];
            // One slot per width that fits, up to four. On a sheet 10 wide, a part 3 wide gets 3
            // slots starting at about 1.17, 3.5 and 5.83; a part wider than the sheet gets none.
            const int slots = w == 0 ? 4 : static_cast<int>(std::min(std::floor(W / w), 4.0));
            for (int j = 0; j < slots && !placed; ++j) {
                const double xs = (W - w) * (j + 0.5) / slots;
                body->SetTransform(
                    b2Vec2(static_cast<float>(xs - b.min[0]), static_cast<float>(H - b.min[1])),
                    static_cast<float>(a));
                // A failed slot may have frozen the body; each slot starts afresh.
                if (body->GetType() == b2_staticBody) {
                    body->SetType(b2_dynamicBody);
                    s.slow_steps[body] = 0;
                }
                body->SetAwake(true);
                body->SetLinearVelocity(b2Vec2(0, -10));
                // The starting speed of 10 gets the body into the loop, which ends once it falls
                // below about 2.24. A frozen body has no velocity, so it ends the slot too.
                for (int repeat = 0; body->GetLinearVelocity().LengthSquared() > 5.0 && repeat < 50;
                     ++repeat) {
                    simulate_page(s, page, 20, out);
                    // The body counts as placed once its whole box is below the top edge; it then
                    // gets more steps to come to rest.
                    if (fixture_box(body).max[1] < H) {
                        set_settled(body);
                        simulate_page(s, page, 100, out);
                        auto it = std::find(remaining_parts.begin(), remaining_parts.end(), P);
                        if (!(it != remaining_parts.end()))
                            assertion_failed("trial_fill", __FILE__, __LINE__, "it != remaining_parts.end()");
                        remaining_parts.erase(it);
                        placed = true;
                        break;
                    }
                }
            }
            if (placed) break;
        }
        // A part that found no place mustn't stay behind as an obstacle for the next one.
        if (!placed) DestroyBody(s, page, P.get());
    }
    log_printf("trial fill: %d out of %d parts placed\n", static_cast<int>(n - remaining_parts.size()),
               static_cast<int>(n));
}

// Decomposes the parts, gives oversize ones their own sheets, then fills sheet after sheet: a
// random drop first, then trial_fill for what didn't fit. When all are placed, overlapping parts
// are taken off and offered again. If the work limit is reached, the rest is packed by boxes. The
// last frame returned is the final layout.
frames_t layout_parts_box2d(std::vector<part_ptr> parts, double width, double height, prop_manager& props,
                            const layout_effort_t& effort) {
    // A part without outlines has nothing to place.
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const part_ptr& p) { return !p || p->polygons.empty(); }),
                parts.end());
    // A fixed seed repeats the same shuffle and the same draws for the drop positions when the
    // input is the same.
    boost::random::mt19937 rng(731098);
    for (int j = 0; j < static_cast<int>(parts.size()); ++j) {
        boost::random::uniform_int_distribution<int> pick(0, j);
        std::swap(parts[j], parts[pick(rng)]);
    }
    layout_state_t s(props, width, height);
    s.replay = effort.replay;
    s.max_work = effort.max_work;
    // Cleared at the start, so it stays empty unless the work limit is reached.
    if (effort.boxed) effort.boxed->clear();
    const double W = s.width, H = s.height;
    // Has to precede any body, since both the size checks and the fixtures read the pieces stored
    // here.
    for (const part_ptr& p : parts) decompose_part(s, p);

    frames_t out;
    // A part wider or taller than the sheet fits no sheet: each goes at once
    // to the origin of a sheet of its own. Offered sheet after sheet, each
    // one it took cost the settling of every part still left.
    std::vector<part_ptr> remaining_parts;
    for (const part_ptr& P : parts) {
        // Measured without rotation, in simulation units like W and H.
        const vec2 size = bounding_box(s.convex[P]).sizes();
        if (!(size[0] > W || size[1] > H)) {
            remaining_parts.push_back(P);
            continue;
        }
        log_printf("Can't fit part.  Increase stock size.\n");
        s.oversize.insert(P);
        b2Body* body = create_part_body(s, s.add_page(), 0, H, P);
        set_falling(body);
        freeze_at_origin(body);
    }
    for (;;) {
        if (remaining_parts.empty()) {
            export_layout_frame(out, s, true);
            destroy_layout_state(s);
            return out;
        }
        log_printf("\nnew page: %d parts remaining\n", static_cast<int>(remaining_parts.size()));
        const int page = s.add_page();
        b2World* world = s.worlds[page];

        std::vector<part_ptr> next;
        for (const part_ptr& P : remaining_parts) {
            // Once the work is spent, the parts left are carried over untried, so none is lost.
            if (spent(s)) {
                next.push_back(P);
                continue;
            }
            s.work += 1;
            const double w = bounding_box(s.convex[P]).sizes()[0];
            const double slack = W - w;
            double x = 0;
            if (slack < 0) {
                log_printf("Can't fit part.  Increase stock size.\n");
                s.oversize.insert(P);
                if (!s.parts[page].empty()) {
                    next.push_back(P);
                    continue;
                }
            } else if (slack > 0) {
                x = boost::random::uniform_real_distribution<double>(0, slack)(rng);
            }
            // Starts with its lower edge at the sheet's top, at a random place across the width
            // that still keeps it between the walls.
            b2Body* body = create_part_body(s, page, x, H, P);
            set_falling(body);
            drop_body(world, body, 0.01);
            if (slack < 0) {
                freeze_at_origin(body);
                continue;
            }
            bool placed = false;
            // Up to ten rounds of 100 steps. A part whose box isn't below the top edge by then is
            // taken off again, which leaves the sheet free for narrower or lower ones.
            for (int t = 0; t < 10 && !placed; ++t) {
                simulate_page(s, page, 100, out);
                if (fixture_box(body).max[1] < H) {
                    // From here on, drop_body's query treats the part as an obstacle.
                    set_settled(body);
                    placed = true;
                }
            }
            if (!placed) {
                next.push_back(P);
                DestroyBody(s, page, P.get());
            }
        }
        log_printf("initial fill: %d out of %d parts placed\n",
                   static_cast<int>(remaining_parts.size() - next.size()),
                   static_cast<int>(remaining_parts.size()));
        remaining_parts = next;
        trial_fill(s, page, out, remaining_parts);
        // Leaves before the overlap check below, because the code after the loop makes its own.
        if (spent(s)) break;

        // A fresh sheet that takes none of the parts would be followed by
        // another like it forever: put the first at its origin like a part
        // too wide for the stock.
        if (s.parts[page].empty() && !remaining_parts.empty()) {
            const part_ptr P = remaining_parts.front();
            log_printf("Can't fit part.  Increase stock size.\n");
            s.oversize.insert(P);
            b2Body* body = create_part_body(s, page, 0, H, P);
            set_falling(body);
            freeze_at_origin(body);
            remaining_parts.erase(remaining_parts.begin());
        }

        if (remaining_parts.empty()) {
            // Freezes what is placed, so that parts dropped in later can't push it out of
            // position.
            for (b2World* w : s.worlds)
                for (b2Body* body = w->GetBodyList(); body; body = body->GetNext())
                    body->SetType(b2_staticBody);
            // Parts taken off become the remaining ones again: if the refill doesn't place them,
            // the next round opens a new sheet for them.
            remaining_parts = remove_overlapping_parts(s);
            if (!remaining_parts.empty()) {
                const int count = static_cast<int>(remaining_parts.size());
                log_printf("\nfound %d overlapped part%s\n", count, count == 1 ? "" : "s");
                for (int p = 0; p < static_cast<int>(s.worlds.size()); ++p)
                    trial_fill(s, p, out, remaining_parts);
                if (remaining_parts.empty()) {
                    // The refill can create new overlaps, so the sheets are checked once more;
                    // anything found goes round the loop again.
                    remaining_parts = remove_overlapping_parts(s);
                    const int still = static_cast<int>(remaining_parts.size());
                    if (still == 1)
                        log_printf("\n1 part is still overlapping\n");
                    else if (still > 1)
                        log_printf("\n%d parts are still overlapping\n", still);
                }
            }
        }
    }
    // Out of work: the sheets keep what settled on them, clear of each other,
    // and every other part is packed by its box on sheets of its own.
    if (s.parts.back().empty()) {
        // This round opened a sheet, so there is a last one. Worlds and parts shrink together to
        // keep the page numbers matched.
        delete s.worlds.back();
        s.worlds.pop_back();
        s.parts.pop_back();
    }
    for (b2World* w : s.worlds)
        for (b2Body* body = w->GetBodyList(); body; body = body->GetNext()) body->SetType(b2_staticBody);
    const std::vector<part_ptr> removed = remove_overlapping_parts(s);
    // Nothing is simulated any more, so parts taken off here join those to be packed by boxes.
    remaining_parts.insert(remaining_parts.end(), removed.begin(), removed.end());
    log_printf("\nlayout work spent: %d parts packed by their boxes\n",
               static_cast<int>(remaining_parts.size()));
    export_layout_frame(out, s, true);
    // The simple layout works in the caller's unit, hence the unscaled width and height. Its
    // sheets are added to the frame just exported, after the simulated ones.
    for (auto& sheet : layout_parts_simple(remaining_parts, width, height, effort.spacing))
        out.back().push_back(std::move(sheet));
    // Tells the caller which parts were placed by their boxes, including those removed for
    // overlapping.
    if (effort.boxed) *effort.boxed = remaining_parts;
    destroy_layout_state(s);
    return out;
}

}  // namespace corvel
