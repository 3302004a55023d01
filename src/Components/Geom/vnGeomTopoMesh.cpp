/*
 * Keeps a polygon mesh as directed edge records: each names its start vertex, its face, the next
 * and previous edge around that face, and a twin running the other way, null on a boundary.
 * Records come from per-kind pools and are also chained in one list per kind, so creating and
 * unlinking take constant time. Edits such as splitting, flipping and removing only rewire these
 * links. Vertex queries start at the vertex's own edge and step over twins, so each edit must
 * leave that edge valid. The per-vertex outgoing counts, kept by setStart and freeEdge, let the
 * diagonal test stop early.
 */
#include "Geom/vnGeomTopoMesh.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vnGeom {

namespace {
// Sets where an edge starts, keeping the vertices' outgoing counts.
void setStart(TopoMeshEdgeRecord* e, TopoMeshVertexRecord* v) {
    // A fresh edge has no start yet, so only the new vertex's count changes. Moving an edge, as a
    // flip does, takes one from the old vertex and gives one to the new.
    if (e->vertex) --e->vertex->outgoing;
    e->vertex = v;
    ++v->outgoing;
}
}  // namespace

// --- handles and iterator -----------------------------------------------------

int TopoMeshFace::getNumEdges() const {
    // The ring must be closed, as the walk ends only on returning to the face's edge.
    int n = 0;
    const TopoMeshEdgeRecord* e = record->edge;
    do {
        ++n;
        e = e->next;
    } while (e != record->edge);
    return n;
}

// When the ring passes v more than once, the first such edge counted from the face's edge is
// returned. The handle is empty when v is not a corner.
TopoMeshEdge TopoMeshFace::findEdgeFrom(TopoMeshVertex v) const {
    TopoMeshEdgeRecord* e = record->edge;
    do {
        if (e->vertex == v.record) return TopoMeshEdge(e);
        e = e->next;
    } while (e != record->edge);
    return TopoMeshEdge();
}

// A null vertex, or one that no edge leaves yet, gives a walk with nothing in it.
TopoMeshVertexEdgeIterator::TopoMeshVertexEdgeIterator(TopoMeshVertex v)
    : mStart(v.record ? v.record->edge : nullptr), mCurrent(mStart) {}

// Steps to another edge leaving the same vertex. The edge before the current one ends at the
// vertex, so its twin leaves it. Only the fan joined to the starting edge through twins is
// visited; another fan touching at the same vertex is not reached.
void TopoMeshVertexEdgeIterator::next() {
    if (!mCurrent) return;
    if (mForward) {
        TopoMeshEdgeRecord* t = mCurrent->prev->twin;
        if (t == mStart) {
            mCurrent = nullptr;
        } else if (t) {
            mCurrent = t;
        } else {
            // A boundary: walk the other way from the start.
            mForward = false;
            // Going backwards, the twin of an edge ends at the vertex and the edge after that twin
            // leaves it. If the start has no twin either, the walk is over.
            mCurrent = mStart->twin ? mStart->twin->next : nullptr;
        }
    } else {
        mCurrent = mCurrent->twin ? mCurrent->twin->next : nullptr;
    }
    // The backward walk also stops on meeting the start again, so the start is not given twice.
    if (mCurrent == mStart && !mForward) mCurrent = nullptr;
}

// --- pools ------------------------------------------------------------------

TopoMeshPool::TopoMeshPool(std::uint32_t elementSize, std::uint32_t blockBytes)
    : mAllocator(elementSize, blockBytes),
      mElementSize(mAllocator.getElementSize()),
      mBlockSpan(mAllocator.getElementsPerBlock() * mElementSize) {}

// Hands out one slot and notes the start of each new block, seen as a change in the block count.
// The starts stay sorted because holds searches them by bisection.
void* TopoMeshPool::allocate() {
    int blocks = mAllocator.getBlockCount();
    void* p = mAllocator.allocate();
    // The first element taken from a new block is the block's start.
    if (mAllocator.getBlockCount() != blocks) {
        const char* start = static_cast<const char*>(p);
        mBlocks.insert(std::upper_bound(mBlocks.begin(), mBlocks.end(), start), start);
    }
    return p;
}

// Tells whether p is the start of a slot in one of the blocks, without reading through p. With
// slots of 48 bytes, an offset of 96 passes and 100 does not. A freed slot passes too: this tests
// the address, not whether the element is in use.
bool TopoMeshPool::holds(const void* p) const {
    const char* c = static_cast<const char*>(p);
    auto at = std::upper_bound(mBlocks.begin(), mBlocks.end(), c);
    if (at == mBlocks.begin()) return false;
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(c) - reinterpret_cast<std::uintptr_t>(*(at - 1));
    return offset < mBlockSpan && offset % mElementSize == 0;
}

// --- lists ------------------------------------------------------------------

TopoMeshImpl::TopoMeshImpl(std::uint32_t blockBytes)
    : vertexPool(sizeof(TopoMeshVertexRecord), blockBytes),
      edgePool(sizeof(TopoMeshEdgeRecord), blockBytes),
      facePool(sizeof(TopoMeshFaceRecord), blockBytes) {}

// Appends to the list, so the list order is the order of creation. The vertex has no edge and a
// count of 0 until a face uses it.
TopoMeshVertexRecord* TopoMeshImpl::newVertex() {
    auto* v = static_cast<TopoMeshVertexRecord*>(vertexPool.allocate());
    *v = TopoMeshVertexRecord{0, 0, 0, nullptr, nullptr, lastVertex, 0};
    (lastVertex ? lastVertex->nextVertex : firstVertex) = v;
    lastVertex = v;
    ++vertexCount;
    return v;
}

// The edge joins the list with null links and no start; the caller sets the start through
// setStart, so that the count follows, and then fills in the ring, face and twin.
TopoMeshEdgeRecord* TopoMeshImpl::newEdge() {
    auto* e = static_cast<TopoMeshEdgeRecord*>(edgePool.allocate());
    *e = TopoMeshEdgeRecord{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lastEdge};
    (lastEdge ? lastEdge->nextEdge : firstEdge) = e;
    lastEdge = e;
    ++edgeCount;
    return e;
}

TopoMeshFaceRecord* TopoMeshImpl::newFace() {
    auto* f = static_cast<TopoMeshFaceRecord*>(facePool.allocate());
    *f = TopoMeshFaceRecord{nullptr, nullptr, lastFace};
    (lastFace ? lastFace->nextFace : firstFace) = f;
    lastFace = f;
    ++faceCount;
    return f;
}

// Takes the edge off its start vertex's count and out of the list. Its twin, its ring neighbours
// and a vertex or face that names it are not touched, so callers must redirect those first.
void TopoMeshImpl::freeEdge(TopoMeshEdgeRecord* e) {
    if (e->vertex) --e->vertex->outgoing;
    (e->prevEdge ? e->prevEdge->nextEdge : firstEdge) = e->nextEdge;
    (e->nextEdge ? e->nextEdge->prevEdge : lastEdge) = e->prevEdge;
    edgePool.free(e);
    --edgeCount;
}

// Edges that still name this face are left as they are; the caller relabels or frees them.
void TopoMeshImpl::freeFace(TopoMeshFaceRecord* f) {
    (f->prevFace ? f->prevFace->nextFace : firstFace) = f->nextFace;
    (f->nextFace ? f->nextFace->prevFace : lastFace) = f->prevFace;
    facePool.free(f);
    --faceCount;
}

// --- mesh -------------------------------------------------------------------

TopoMesh::TopoMesh() : mImpl(new TopoMeshImpl) {}

TopoMesh::TopoMesh(std::uint32_t blockBytes) : mImpl(new TopoMeshImpl(blockBytes)) {}

// The pools go first, with every element; then the entity tells its listeners.
TopoMesh::~TopoMesh() { mImpl.reset(); }

// The direction matters: a boundary edge that exists only as to → from is not found. The search
// covers the fan that the vertex iterator reaches from the vertex's edge.
TopoMeshEdge TopoMesh::findEdge(TopoMeshVertex from, TopoMeshVertex to) const {
    for (TopoMeshVertexEdgeIterator it(from); !it.isDone(); it.next())
        if (it.get().record->next->vertex == to.record) return it.get();
    return TopoMeshEdge();
}

TopoMeshVertex TopoMesh::addVertex(const vnLinear::Point& p) {
    TopoMeshVertexRecord* v = mImpl->newVertex();
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    return TopoMeshVertex(v);
}

// Looks among the edges leaving the end of e for one that goes back to its start and has no twin
// yet. After triangle (0, 1, 2), adding (2, 1, 3) pairs the new 2 → 1 with the old 1 → 2. An edge
// already paired is passed over, so a third triangle on the same side stays unpaired there.
void TopoMesh::pairWithExisting(TopoMeshEdgeRecord* e) {
    TopoMeshVertexRecord* from = e->next->vertex;
    for (TopoMeshVertexEdgeIterator it{TopoMeshVertex(from)}; !it.isDone(); it.next()) {
        TopoMeshEdgeRecord* candidate = it.get().record;
        if (candidate != e && candidate->next->vertex == e->vertex && !candidate->twin) {
            candidate->twin = e;
            e->twin = candidate;
            return;
        }
    }
}

// The ring runs a → b → c in the order given, and the returned face's edge is a → b. The three
// handles must be non-null vertices of this mesh.
TopoMeshFace TopoMesh::addTriangle(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c) {
    TopoMeshFaceRecord* f = mImpl->newFace();
    TopoMeshEdgeRecord* edges[3] = {mImpl->newEdge(), mImpl->newEdge(), mImpl->newEdge()};
    TopoMeshVertexRecord* corners[3] = {a.record, b.record, c.record};
    for (int i = 0; i < 3; ++i) {
        setStart(edges[i], corners[i]);
        edges[i]->next = edges[(i + 1) % 3];
        edges[i]->prev = edges[(i + 2) % 3];
        edges[i]->face = f;
    }
    f->edge = edges[0];
    // A vertex that already has an edge keeps it, so its existing fan remains the one the iterator
    // walks.
    for (int i = 0; i < 3; ++i)
        if (!corners[i]->edge) corners[i]->edge = edges[i];
    // Pairing reads the end of an edge through next, so the whole ring must be linked before this.
    for (TopoMeshEdgeRecord* e : edges) pairWithExisting(e);
    return TopoMeshFace(f);
}

// Cuts a face along a → b and returns the new edge a → b, which stays in the old face; its twin
// lies in the new one. Splitting the ring 0, 1, 2, 3 at 0 and 2 leaves 0, 2, 3 in the old face and
// gives 2, 0, 1 to the new one. Neighbouring corners are accepted and leave one of the faces with
// only two edges.
TopoMeshEdge TopoMesh::splitFace(TopoMeshFace face, TopoMeshVertex a, TopoMeshVertex b) {
    if (!face || a == b) return TopoMeshEdge();
    TopoMeshEdgeRecord* q = face.findEdgeFrom(a).record;
    TopoMeshEdgeRecord* r = face.findEdgeFrom(b).record;
    if (!q || !r) return TopoMeshEdge();
    TopoMeshFaceRecord* f = face.record;
    TopoMeshFaceRecord* g = mImpl->newFace();
    TopoMeshEdgeRecord* e = mImpl->newEdge();
    TopoMeshEdgeRecord* s = mImpl->newEdge();
    // Both old prev links are saved first, as the rewiring below overwrites them.
    TopoMeshEdgeRecord* qPrev = q->prev;
    TopoMeshEdgeRecord* rPrev = r->prev;
    setStart(e, a.record);
    setStart(s, b.record);
    e->twin = s;
    s->twin = e;
    // e between q's prev and r; s between r's prev and q.
    qPrev->next = e;
    e->prev = qPrev;
    e->next = r;
    r->prev = e;
    rPrev->next = s;
    s->prev = rPrev;
    s->next = q;
    q->prev = s;
    e->face = f;
    // The face's former edge may be among those that go to g, so it is replaced by one known to
    // stay.
    f->edge = e;
    g->edge = s;
    TopoMeshEdgeRecord* x = s;
    do {
        x->face = g;
        x = x->next;
    } while (x != s);
    return TopoMeshEdge(e);
}

// Replaces a face of n edges by n triangles around a new vertex at p. The first reuses the face
// record, so a triangle gains two faces and six edges. The outer edges keep their records, starts
// and twins, so neighbouring faces need no change. The position of p is not tested against the
// face.
TopoMeshVertex TopoMesh::insertVertex(TopoMeshFace face, const vnLinear::Point& p) {
    // Triangles and small polygons, the usual case, need no heap.
    constexpr std::size_t kSmall = 8;
    std::size_t n = 0;
    TopoMeshEdgeRecord* x = face.record->edge;
    do {
        ++n;
        x = x->next;
    } while (x != face.record->edge);
    TopoMeshEdgeRecord* smallEdges[3 * kSmall];
    TopoMeshVertexRecord* smallEnds[kSmall];
    std::vector<TopoMeshEdgeRecord*> largeEdges;
    std::vector<TopoMeshVertexRecord*> largeEnds;
    TopoMeshEdgeRecord** ring = smallEdges;
    TopoMeshVertexRecord** ends = smallEnds;
    if (n > kSmall) {
        largeEdges.resize(3 * n);
        largeEnds.resize(n);
        ring = largeEdges.data();
        ends = largeEnds.data();
    }
    // One array holds three runs of n: the outer ring, the edges to the centre and the edges from
    // it.
    TopoMeshEdgeRecord** toCentre = ring + n;
    TopoMeshEdgeRecord** fromCentre = ring + 2 * n;
    x = face.record->edge;
    // The end of each outer edge is read through next now, because the loop below redirects next
    // to the centre.
    for (std::size_t i = 0; i < n; ++i) {
        ring[i] = x;
        ends[i] = x->next->vertex;
        x = x->next;
    }

    TopoMeshVertexRecord* v = addVertex(p).record;
    for (std::size_t i = 0; i < n; ++i) {
        TopoMeshEdgeRecord* edge = ring[i];
        TopoMeshFaceRecord* f = i == 0 ? face.record : mImpl->newFace();
        TopoMeshEdgeRecord* in = mImpl->newEdge();
        TopoMeshEdgeRecord* out = mImpl->newEdge();
        setStart(in, ends[i]);
        setStart(out, v);
        edge->next = in;
        in->next = out;
        out->next = edge;
        edge->prev = out;
        in->prev = edge;
        out->prev = in;
        edge->face = in->face = out->face = f;
        f->edge = edge;
        toCentre[i] = in;
        fromCentre[i] = out;
    }
    // Without an outgoing edge the vertex iterator would find nothing around the new vertex.
    v->edge = fromCentre[0];
    for (std::size_t i = 0; i < n; ++i) {
        TopoMeshEdgeRecord* in = toCentre[i];
        // Edge i to the centre leaves the end of outer edge i, which is where outer edge i + 1
        // starts. For n = 3, the edge to the centre from triangle 2 pairs with the edge from the
        // centre in triangle 0.
        TopoMeshEdgeRecord* out = fromCentre[(i + 1) % n];
        in->twin = out;
        out->twin = in;
    }
    return TopoMeshVertex(v);
}

bool TopoMesh::flipEdge(TopoMeshEdge edge) { return flip(edge.record, true); }

// Skips the search for an existing edge between the two opposite corners; the caller must already
// know that there is none, or the flip adds a second one.
bool TopoMesh::flipEdgeUnjoined(TopoMeshEdge edge) { return flip(edge.record, false); }

// Turns the shared edge of two triangles to join their opposite corners, keeping all records. With
// triangles (0, 1, 2) and (1, 0, 3), edge 0 → 1 becomes 2 → 3 and the faces become (1, 2, 3) and
// (0, 3, 2). Every refusal comes before the first write, so false means an unchanged mesh.
bool TopoMesh::flip(TopoMeshEdgeRecord* e, bool checkDiagonal) {
    TopoMeshEdgeRecord* t = e ? e->twin : nullptr;
    if (!t || e->face == t->face) return false;
    TopoMeshEdgeRecord* A = e->next;
    TopoMeshEdgeRecord* D = A->next;
    TopoMeshEdgeRecord* B = t->next;
    TopoMeshEdgeRecord* C = B->next;
    // Both rings must close after three edges; larger polygons are refused.
    if (D->next != e || C->next != t) return false;
    TopoMeshVertexRecord* a = e->vertex;
    TopoMeshVertexRecord* b = t->vertex;
    TopoMeshVertexRecord* c = D->vertex;
    TopoMeshVertexRecord* d = C->vertex;
    // Equal opposite corners would turn the edge into a loop on one vertex.
    if (c == d) return false;
    if (checkDiagonal && joined(c, d)) return false;
    TopoMeshFaceRecord* f = e->face;
    TopoMeshFaceRecord* g = t->face;
    // e: c → d in A → e → C; t: d → c in B → t → D.
    setStart(e, c);
    setStart(t, d);
    A->next = e;
    e->next = C;
    C->next = A;
    e->prev = A;
    C->prev = e;
    A->prev = C;
    B->next = t;
    t->next = D;
    D->next = B;
    t->prev = B;
    D->prev = t;
    B->prev = D;
    A->face = e->face = C->face = f;
    B->face = t->face = D->face = g;
    f->edge = e;
    g->edge = t;
    // The edges of a and b may have been e and t, which no longer start there. All four corners
    // get an edge that surely leaves them now.
    a->edge = B;
    b->edge = A;
    c->edge = e;
    d->edge = t;
    return true;
}

// True when an edge runs between c and d in either direction.
bool TopoMesh::joined(TopoMeshVertexRecord* c, TopoMeshVertexRecord* d) {
    // The first call counts from the edge list; later changes of start and frees keep the counts
    // current, so this full pass is not repeated.
    if (!mImpl->outgoingCounted) {
        for (TopoMeshVertexRecord* v = mImpl->firstVertex; v; v = v->nextVertex) v->outgoing = 0;
        for (TopoMeshEdgeRecord* e = mImpl->firstEdge; e; e = e->nextEdge)
            if (e->vertex) ++e->vertex->outgoing;
        mImpl->outgoingCounted = true;
    }
    // The two fans are walked side by side and each step also looks at the edge coming in, so one whole
    // fan decides at the cost of the smaller one, not of a hub such as a corner of an enclosing triangle.
    // A fan decides only when it holds every edge leaving its vertex; a vertex with several fans falls
    // back to the edge list.
    auto joins = [](const TopoMeshEdgeRecord* h, const TopoMeshVertexRecord* other) {
        // The incoming edge matters on a boundary: it has no twin there, so its far vertex may not
        // be the end of an edge leaving this one.
        return h->next->vertex == other || h->prev->vertex == other;
    };
    TopoMeshVertexEdgeIterator fromC{TopoMeshVertex(c)}, fromD{TopoMeshVertex(d)};
    // With 5 edges at c and 900 at d, a miss is known after 5 steps, when c's walk is done and
    // seen equals its count. A vertex with no edges decides at once, with 0 seen. A walk that ends
    // below its count has missed a fan and leads to the list scan.
    for (int seen = 0;; ++seen) {
        if (fromC.isDone() && seen == c->outgoing) return false;
        if (fromD.isDone() && seen == d->outgoing) return false;
        if (fromC.isDone() || fromD.isDone()) break;
        if (joins(fromC.get().record, d) || joins(fromD.get().record, c)) return true;
        fromC.next();
        fromD.next();
    }
    for (TopoMeshEdgeRecord* e = mImpl->firstEdge; e; e = e->nextEdge)
        if ((e->vertex == c && e->next->vertex == d) || (e->vertex == d && e->next->vertex == c)) return true;
    return false;
}

// If v's edge is about to go, picks another from the same fan, or null when the walk offers none.
// The walk starts at the departing edge and follows its links, so this must run before those are
// rewired or freed. With leaving given, edges of that face are skipped too, since they go as well.
void TopoMesh::repoint(TopoMeshVertexRecord* v, const TopoMeshEdgeRecord* going,
                       const TopoMeshFaceRecord* leaving) {
    if (v->edge != going) return;
    TopoMeshEdgeRecord* replacement = nullptr;
    for (TopoMeshVertexEdgeIterator it{TopoMeshVertex(v)}; !it.isDone(); it.next()) {
        TopoMeshEdgeRecord* candidate = it.get().record;
        if (candidate != going && (!leaving || candidate->face != leaving)) {
            replacement = candidate;
            break;
        }
    }
    v->edge = replacement;
}

// Merges the two faces beside the edge into the edge's own face; the twin's face is freed. Two
// triangles become one ring of four edges. A boundary edge, or one with the same face on both
// sides, is refused and nothing changes.
bool TopoMesh::removeEdge(TopoMeshEdge edge) {
    TopoMeshEdgeRecord* e = edge.record;
    TopoMeshEdgeRecord* t = e ? e->twin : nullptr;
    if (!t || e->face == t->face) return false;
    TopoMeshFaceRecord* f = e->face;
    TopoMeshFaceRecord* g = t->face;
    TopoMeshEdgeRecord* x = t;
    do {
        x->face = f;
        x = x->next;
    } while (x != t);
    if (f->edge == e) f->edge = e->next;
    repoint(e->vertex, e, nullptr);
    repoint(t->vertex, t, nullptr);
    // At each end of the removed pair, the edge arriving in one ring is joined to the edge leaving
    // in the other.
    e->prev->next = t->next;
    t->next->prev = e->prev;
    t->prev->next = e->next;
    e->next->prev = t->prev;
    e->twin = t->twin = nullptr;
    mImpl->freeEdge(e);
    mImpl->freeEdge(t);
    mImpl->freeFace(g);
    return true;
}

// Removes the face and its edges but keeps the vertices, even those left with no edge.
void TopoMesh::deleteFace(TopoMeshFace face) {
    TopoMeshFaceRecord* f = face.record;
    // The ring is read before any edge goes, as the edges are freed.
    constexpr std::size_t kSmall = 8;
    std::size_t n = 0;
    TopoMeshEdgeRecord* x = f->edge;
    do {
        ++n;
        x = x->next;
    } while (x != f->edge);
    TopoMeshEdgeRecord* smallRing[kSmall];
    std::vector<TopoMeshEdgeRecord*> largeRing;
    TopoMeshEdgeRecord** ring = smallRing;
    if (n > kSmall) {
        largeRing.resize(n);
        ring = largeRing.data();
    }
    x = f->edge;
    for (std::size_t i = 0; i < n; ++i, x = x->next) ring[i] = x;
    // All vertices are repointed before the first edge is freed, because the search walks through
    // the ring's links.
    for (std::size_t i = 0; i < n; ++i) repoint(ring[i]->vertex, ring[i], f);
    for (std::size_t i = 0; i < n; ++i) {
        TopoMeshEdgeRecord* e = ring[i];
        // The neighbour across the edge becomes a boundary. When both halves lie in this ring,
        // this also keeps the later one from reaching the freed one.
        if (e->twin) e->twin->twin = nullptr;
        mImpl->freeEdge(e);
    }
    mImpl->freeFace(f);
}

// Frees the records straight from the lists without unlinking or counting down, as nothing
// survives to need it. Each next link is read before its record is freed. The flag for the
// outgoing counts can stay set, since new vertices start at 0.
void TopoMesh::clear() {
    TopoMeshImpl& m = *mImpl;
    for (TopoMeshEdgeRecord* e = m.firstEdge; e;) {
        TopoMeshEdgeRecord* next = e->nextEdge;
        m.edgePool.free(e);
        e = next;
    }
    for (TopoMeshFaceRecord* f = m.firstFace; f;) {
        TopoMeshFaceRecord* next = f->nextFace;
        m.facePool.free(f);
        f = next;
    }
    for (TopoMeshVertexRecord* v = m.firstVertex; v;) {
        TopoMeshVertexRecord* next = v->nextVertex;
        m.vertexPool.free(v);
        v = next;
    }
    m.firstVertex = m.lastVertex = nullptr;
    m.firstEdge = m.lastEdge = nullptr;
    m.firstFace = m.lastFace = nullptr;
    m.vertexCount = m.edgeCount = m.faceCount = 0;
}

// --- check ------------------------------------------------------------------

namespace {

// Walks one list of a kind from first, following next and checking prev,
// through pool members only. Fills the index of each element.
template <class R, class Next, class Prev>
bool walkList(const TopoMeshPool& pool, R* first, R* last, int count, Next next, Prev prev,
              std::unordered_map<const R*, int>& index, const char* what, std::string& why) {
    if (count < 0) {
        why = std::string(what) + " count is negative";
        return false;
    }
    R* previous = nullptr;
    R* current = first;
    // The count bounds the walk, so a list that loops back on itself cannot keep it going.
    for (int i = 0; i < count; ++i) {
        // Membership is tested before the element is read, so a stray pointer is reported rather
        // than followed.
        if (!current || !pool.holds(current)) {
            why = std::string(what) + " list is shorter than its count or leaves the pool";
            return false;
        }
        if (prev(current) != previous) {
            why = std::string(what) + " list has a wrong prev link";
            return false;
        }
        index.emplace(current, i);
        previous = current;
        current = next(current);
    }
    // After count elements the next link must be null and the last one seen must be the recorded
    // tail. An empty list therefore needs both ends null.
    if (current || previous != last) {
        why = std::string(what) + " list does not end at its last element after its count";
        return false;
    }
    return true;
}

}  // namespace

// Checks the lists first, then single links, then relations between links, then rings, and stops
// at the first failure. The reason is written only on failure and only if a string was given. A
// vertex without an edge passes, and the outgoing counts are not compared.
bool TopoMesh::checkTopology(std::string* whyOut) const {
    std::string why;
    const TopoMeshImpl& m = *mImpl;
    std::unordered_map<const TopoMeshVertexRecord*, int> vertices;
    std::unordered_map<const TopoMeshEdgeRecord*, int> edges;
    std::unordered_map<const TopoMeshFaceRecord*, int> faces;
    auto fail = [&](const char* text) {
        if (whyOut) *whyOut = text;
        return false;
    };
    bool listsOk = walkList(
                       m.vertexPool, m.firstVertex, m.lastVertex, m.vertexCount,
                       [](TopoMeshVertexRecord* r) { return r->nextVertex; },
                       [](TopoMeshVertexRecord* r) { return r->prevVertex; }, vertices, "vertex", why) &&
                   walkList(
                       m.edgePool, m.firstEdge, m.lastEdge, m.edgeCount,
                       [](TopoMeshEdgeRecord* r) { return r->nextEdge; },
                       [](TopoMeshEdgeRecord* r) { return r->prevEdge; }, edges, "edge", why) &&
                   walkList(
                       m.facePool, m.firstFace, m.lastFace, m.faceCount,
                       [](TopoMeshFaceRecord* r) { return r->nextFace; },
                       [](TopoMeshFaceRecord* r) { return r->prevFace; }, faces, "face", why);
    if (!listsOk) {
        if (whyOut) *whyOut = why;
        return false;
    }
    // From here on every link is followed only after a lookup in these maps.
    for (const auto& [v, i] : vertices)
        if (v->edge && (!edges.count(v->edge) || v->edge->vertex != v))
            return fail("a vertex edge does not start at its vertex");
    // Every link of every edge first, so that the relations below may follow two links.
    for (const auto& [e, i] : edges)
        if (!vertices.count(e->vertex) || !edges.count(e->next) || !edges.count(e->prev) ||
            !faces.count(e->face) || (e->twin && !edges.count(e->twin)))
            return fail("an edge links outside the mesh");
    for (const auto& [e, i] : edges) {
        if (e->next->prev != e || e->prev->next != e) return fail("next and prev links disagree");
        if (e->twin) {
            if (e->twin == e || e->twin->twin != e) return fail("twins are not mutual");
            if (e->twin->vertex != e->next->vertex || e->vertex != e->twin->next->vertex)
                return fail("twins do not join the same two vertices the other way");
        }
    }
    // One mark per edge, placed by its index in the list, shows whether a ring has already passed
    // it.
    std::vector<char> seen(edges.size(), 0);
    std::size_t inRings = 0;
    for (const auto& [f, i] : faces) {
        if (!edges.count(f->edge)) return fail("a face edge lies outside the mesh");
        const TopoMeshEdgeRecord* e = f->edge;
        do {
            if (e->face != f) return fail("a ring edge names another face");
            char& mark = seen[std::size_t(edges[e])];
            if (mark) return fail("a ring does not close");
            mark = 1;
            ++inRings;
            e = e->next;
        } while (e != f->edge);
    }
    // No edge is counted twice, so equal totals mean that each edge was reached from a face. If
    // two rings of three name the same face, only the one holding the face's edge is walked, and 3
    // against 6 fails.
    if (inRings != edges.size()) return fail("an edge lies in no ring");
    return true;
}

}  // namespace vnGeom
