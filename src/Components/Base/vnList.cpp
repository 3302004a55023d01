#include "Base/vnList.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "Base/vnMemory.h"

namespace vn {

void ListImpl::init(const TypeUtil* table) noexcept {
    mLinks.next = &mLinks;
    mLinks.prev = &mLinks;
    mSize = 0;
    mTable = table;
}

ListImpl::ListImpl(const ListImpl& other) {
    init(other.mTable);
    append(other);
}

ListImpl::~ListImpl() { freeAll(); }

void ListImpl::freeAll() {
    Node* n = mLinks.next;
    while (n != &mLinks) {
        Node* next = n->next;
        freeNode(n);
        n = next;
    }
}

void ListImpl::clear() {
    freeAll();
    init(mTable);
}

ListImpl::Node* ListImpl::newNode() {
    return static_cast<Node*>(checkedMalloc(std::size_t(mTable->nodeSize)));
}

// Links a new node, its element already built, before position.
ListImpl::Node* ListImpl::linkBefore(Node* position, Node* node) {
    Node* before = position->prev;
    node->next = position;
    node->prev = before;
    before->next = node;
    position->prev = node;
    ++mSize;
    return node;
}

ListImpl::Node* ListImpl::insert(Node* position, const void* value) {
    Node* node = newNode();
    mTable->copy(valueOf(node), value);
    return linkBefore(position, node);
}

ListImpl::Node* ListImpl::insertPointer(Node* position, void* value) {
    Node* node = newNode();
    *static_cast<void**>(valueOf(node)) = value;
    return linkBefore(position, node);
}

ListImpl::Node* ListImpl::emplace(Node* position, EmplaceFn construct, const void* argument) {
    Node* node = newNode();
    construct(valueOf(node), argument);
    return linkBefore(position, node);
}

ListImpl::Node* ListImpl::eraseRange(Node* first, Node* last) {
    if (first == mLinks.next && last == &mLinks) {
        clear();
        return &mLinks;
    }
    while (first != last) first = erase(first);
    return last;
}

// One pass from the front. value may be, or live in, an element being
// removed: the matches are unlinked during the pass and destroyed after it.
void ListImpl::removeAll(const void* value, FindBetweenFn finder) {
    ListImpl removed(mTable);
    Node* stop = end();
    Node* n = finder(first(), stop, value);
    while (n != stop) {
        Node* next = n->next;
        relink(removed.end(), n, next);
        --mSize;
        ++removed.mSize;
        n = finder(next, stop, value);
    }
}

void ListImpl::assign(const ListImpl& other) {
    if (&other == this) return;
    assignRange(other.first(), other.end());
}

// The copies are made before the old nodes go, so the range may lie in this
// list.
void ListImpl::assignRange(Node* first, Node* last) {
    ListImpl copies(mTable);
    for (Node* n = first; n != last; n = n->next) copies.insert(copies.end(), valueOf(n));
    clear();
    splice(end(), copies);
}

void ListImpl::append(const ListImpl& other) {
    // Counted, so appending a list to itself copies each element once.
    std::int32_t count = other.mSize;
    Node* n = other.first();
    for (std::int32_t i = 0; i < count; ++i, n = n->next) insert(end(), valueOf(n));
}

void ListImpl::relink(Node* position, Node* first, Node* last) {
    if (first == last || position == last) return;
    Node* lastIncluded = last->prev;
    first->prev->next = last;
    last->prev = first->prev;
    Node* before = position->prev;
    before->next = first;
    first->prev = before;
    lastIncluded->next = position;
    position->prev = lastIncluded;
}

void ListImpl::splice(Node* position, ListImpl& other) {
    if (&other == this || other.mSize == 0) return;
    relink(position, other.first(), other.end());
    takeCount(other);
}

void ListImpl::merge(ListImpl& other, const void* comparison, MergeFn mergeOp) {
    if (&other == this) return;
    mergeOp(*this, other, comparison);
}

void ListImpl::swap(ListImpl& other) noexcept {
    std::swap(mLinks, other.mLinks);
    std::swap(mSize, other.mSize);
    std::swap(mTable, other.mTable);
    // The end nodes changed places: point the ends of each chain at its new owner.
    for (ListImpl* list : {this, &other}) {
        Node* end = &list->mLinks;
        if (list->mSize == 0) {
            end->next = end;
            end->prev = end;
        } else {
            end->next->prev = end;
            end->prev->next = end;
        }
    }
}

// Stable merge sort with 32 bins; bin i holds a sorted run of about 2^i
// nodes, older runs in higher bins.
void ListImpl::sort(const void* comparison, MergeFn mergeOp) {
    if (mSize < 2) return;
    ListImpl carry(mTable);
    ListImpl bins[32];
    for (ListImpl& bin : bins) bin.init(mTable);
    int fill = 0;
    while (mSize != 0) {
        Node* n = first();
        relink(carry.end(), n, n->next);
        --mSize;
        ++carry.mSize;
        int i = 0;
        while (i < fill && bins[i].mSize != 0) {
            mergeOp(bins[i], carry, comparison);
            carry.swap(bins[i]);
            ++i;
        }
        if (fill == 32) {
            mergeOp(bins[31], carry, comparison);
        } else {
            carry.swap(bins[i]);
            if (i == fill) ++fill;
        }
    }
    for (int i = 1; i < fill; ++i) mergeOp(bins[i], bins[i - 1], comparison);
    splice(end(), bins[fill - 1]);
}

}  // namespace vn
