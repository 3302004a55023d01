/*
 * Keeps elements in separately allocated nodes linked in a ring that closes through a header
 * inside the list object, and shares one set of untyped link operations among all element types.
 * The typed template turns its calls into node pointers, value addresses and function pointers:
 * the static table supplies sizes, copying and destruction, while searching, merging and in-place
 * building pass a function instantiated for the type. The size is stored, not counted by walking,
 * so code that moves nodes between lists must move the count as well.
 */
#pragma once

// vn::list<T>: doubly linked list over the non-template core vn::ListImpl,
// which reaches the element type only through vn::list<T>::sTypeUtil.
// The list object is its own sentinel (end() is the list itself), so a list
// must not be moved by bytes; nodes never move, and an iterator stays valid
// until its own node is erased.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/vnTypeUtil.h"

namespace vn {

class ListImpl {
public:
    // Node header; the element follows at the table's value offset.
    struct Node {
        // In the sentinel these two links mean first and last element; begin() equals end() on an
        // empty list because the sentinel then links to itself.
        Node* next;
        Node* prev;
    };

    using CopyFn = void (*)(void* dst, const void* src);
    using EmplaceFn = void (*)(void* dst, const void* argument);
    using FindBetweenFn = Node* (*)(Node* from, Node* to, const void* value);
    using FindFn = Node* (*)(const ListImpl& list, const void* value);
    using MergeFn = void (*)(ListImpl& into, ListImpl& from, const void* comparison);

    struct TypeUtil {
        std::int32_t nodeSize;     // header plus element
        std::int32_t valueOffset;  // header rounded up to the element's alignment
        CopyFn copy;
        DestroyOneFn destroy;  // null when elements need no destructor
    };

    explicit ListImpl(const TypeUtil* table) noexcept { init(table); }
    ListImpl(const ListImpl& other);
    ListImpl& operator=(const ListImpl&) = delete;
    ~ListImpl();

    void init(const TypeUtil* table) noexcept;
    void clear();

    // The new node goes before the given position, so passing the sentinel appends. On an empty
    // list first() is the sentinel too, and both ends need no special case.
    Node* pushBack(const void* value) { return insert(end(), value); }
    Node* pushFront(const void* value) { return insert(first(), value); }
    Node* emplaceBack(EmplaceFn construct, const void* argument) {
        return emplace(end(), construct, argument);
    }
    Node* emplaceFront(EmplaceFn construct, const void* argument) {
        return emplace(first(), construct, argument);
    }
    // Takes the stored pointer itself as the value, where insert takes the address of the value.
    Node* pushBackPointer(void* value) { return insertPointer(end(), value); }
    Node* pushFrontPointer(void* value) { return insertPointer(first(), value); }
    Node* insert(Node* position, const void* value);
    Node* insertPointer(Node* position, void* value);
    Node* emplace(Node* position, EmplaceFn construct, const void* argument);

    // Inline: the unlinking is a few stores, less than an out-of-line call.
    Node* erase(Node* node) {
        // Read the successor before freeNode releases the memory that holds it. The node is
        // unlinked and uncounted before its element's destructor runs. It must be an element's
        // node, since the sentinel is no heap block.
        Node* next = node->next;
        node->prev->next = next;
        next->prev = node->prev;
        --mSize;
        freeNode(node);
        return next;
    }
    // The list must not be empty, or first() would be the sentinel.
    void popFront() { erase(first()); }
    Node* eraseRange(Node* first, Node* last);
    void removeAll(const void* value, FindBetweenFn finder);
    Node* find(const void* value, FindFn finder) const { return finder(*this, value); }

    void assign(const ListImpl& other);
    void assignRange(Node* first, Node* last);
    void append(const ListImpl& other);
    void splice(Node* position, ListImpl& other);
    void merge(ListImpl& other, const void* comparison, MergeFn merge);
    void sort(const void* comparison, MergeFn merge);
    void swap(ListImpl& other) noexcept;

    Node* first() const { return mLinks.next; }
    Node* last() const { return mLinks.prev; }
    // A const list also hands out a mutable sentinel pointer, because positions are plain Node
    // pointers throughout. No element follows the sentinel, so valueOf must not be used on it.
    Node* end() const { return const_cast<Node*>(&mLinks); }
    std::int32_t size() const { return mSize; }
    const TypeUtil* table() const { return mTable; }
    void* valueOf(Node* node) const { return reinterpret_cast<char*>(node) + mTable->valueOffset; }

    // For merge operations: moves the nodes [first, last) before position,
    // wherever they are linked, without touching any size.
    static void relink(Node* position, Node* first, Node* last);
    // After all of from's nodes were relinked into this list: moves the count.
    void takeCount(ListImpl& from) {
        mSize += from.mSize;
        from.mSize = 0;
    }

private:
    ListImpl() noexcept { init(nullptr); }  // sort's bins, given a table before use
    Node* newNode();
    Node* linkBefore(Node* position, Node* node);
    // The element lives inside the node's block, so it is destroyed before the block goes. The
    // block is released with std::free, which obliges newNode to obtain it from the malloc family.
    void freeNode(Node* node) {
        if (mTable->destroy) mTable->destroy(valueOf(node));
        std::free(node);
    }
    void freeAll();

    // The first and last nodes hold this member's address, so exchanging two lists means
    // repointing those neighbours and not just swapping fields.
    Node mLinks;  // first, last: the list is its own sentinel
    std::int32_t mSize;
    const TypeUtil* mTable;
};

template <class T>
class list {
    using Node = ListImpl::Node;

    // With 8-byte pointers the header takes 16 bytes, so an element aligned to 4, 8 or 16 starts
    // at offset 16. This must equal the offset in the table, as the core and the template each
    // compute element addresses on their own.
    static constexpr std::int32_t valueOffset() { return std::int32_t(roundUp(sizeof(Node), alignof(T))); }
    static T* valueOf(Node* node) {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(node) + valueOffset());
    }

public:
    using value_type = T;
    using size_type = int;

    static const ListImpl::TypeUtil sTypeUtil;

    // Holds a node pointer and nothing else. Stepping back from end() reaches the last element
    // through the sentinel's prev link, and stepping past the last element arrives at the
    // sentinel.
    template <class V>
    class basic_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::remove_const_t<V>;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;

        basic_iterator() = default;
        explicit basic_iterator(Node* node) : mNode(node) {}
        // Lets an iterator turn into a const_iterator but not the other way round.
        template <class W, class = std::enable_if_t<std::is_const_v<V> && !std::is_const_v<W>>>
        basic_iterator(const basic_iterator<W>& other) : mNode(other.node()) {}
        V& operator*() const { return *valueOf(mNode); }
        V* operator->() const { return valueOf(mNode); }
        basic_iterator& operator++() {
            mNode = mNode->next;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator old = *this;
            mNode = mNode->next;
            return old;
        }
        basic_iterator& operator--() {
            mNode = mNode->prev;
            return *this;
        }
        basic_iterator operator--(int) {
            basic_iterator old = *this;
            mNode = mNode->prev;
            return old;
        }
        template <class W>
        bool operator==(const basic_iterator<W>& other) const {
            return mNode == other.node();
        }
        Node* node() const { return mNode; }

    private:
        Node* mNode = nullptr;
    };
    using iterator = basic_iterator<T>;
    using const_iterator = basic_iterator<const T>;

    list() noexcept : mImpl(&sTypeUtil) {}
    list(const list& other) : mImpl(other.mImpl) {}
    // Starts empty and swaps, so other is left empty and usable. Whole nodes change owner, so no
    // element is copied or moved, and iterators to them now belong to this list.
    list(list&& other) noexcept : mImpl(&sTypeUtil) { mImpl.swap(other.mImpl); }
    list& operator=(const list& other) {
        mImpl.assign(other.mImpl);
        return *this;
    }
    list& operator=(list&& other) noexcept {
        // other may live in one of our elements: take its nodes before ours go.
        if (this != &other) {
            // With {1,2} here and {3,4} in other, taken gets {3,4} and other becomes empty; after
            // the swap this list has {3,4}, and taken destroys {1,2} at the end of the block, when
            // other is no longer needed.
            list taken(static_cast<list&&>(other));
            mImpl.swap(taken.mImpl);
        }
        return *this;
    }
    ~list() = default;

    int size() const { return mImpl.size(); }
    bool empty() const { return mImpl.size() == 0; }
    iterator begin() { return iterator(mImpl.first()); }
    iterator end() { return iterator(mImpl.end()); }
    const_iterator begin() const { return const_iterator(mImpl.first()); }
    const_iterator end() const { return const_iterator(mImpl.end()); }
    // front and back need a non-empty list, since the sentinel carries no element.
    T& front() { return *valueOf(mImpl.first()); }
    const T& front() const { return *valueOf(mImpl.first()); }
    T& back() { return *valueOf(mImpl.last()); }
    const T& back() const { return *valueOf(mImpl.last()); }

    void push_back(const T& value) { insert(end(), value); }
    void push_front(const T& value) { insert(begin(), value); }
    iterator insert(const_iterator position, const T& value) {
        // Pointers to objects travel by value as void*, with const cast away only for the trip;
        // other types are passed by address for the table's copy function.
        if constexpr (is_object_pointer_v<T>)
            return iterator(
                mImpl.insertPointer(position.node(), const_cast<void*>(static_cast<const void*>(value))));
        else
            return iterator(mImpl.insert(position.node(), &value));
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return emplace(end(), static_cast<Args&&>(args)...);
    }
    template <class... Args>
    T& emplace_front(Args&&... args) {
        return emplace(begin(), static_cast<Args&&>(args)...);
    }

    iterator erase(const_iterator position) { return iterator(mImpl.erase(position.node())); }
    iterator erase(const_iterator first, const_iterator last) {
        return iterator(mImpl.eraseRange(first.node(), last.node()));
    }
    void pop_front() { mImpl.popFront(); }
    // Needs a non-empty list, as pop_front does.
    void pop_back() { mImpl.erase(mImpl.last()); }
    void clear() { mImpl.clear(); }

    // Erases every element equal to value.
    void remove(const T& value) { mImpl.removeAll(&value, &sFindNodeBetween); }
    // Gives end() when nothing matches, because the finder returns its upper bound in that case.
    iterator find(const T& value) { return iterator(mImpl.find(&value, &sFindNode)); }
    const_iterator find(const T& value) const { return const_iterator(mImpl.find(&value, &sFindNode)); }

    // Replaces the contents with copies of [first, last) (of any list of T).
    void assign(const_iterator first, const_iterator last) { mImpl.assignRange(first.node(), last.node()); }
    void append(const list& other) { mImpl.append(other.mImpl); }
    // Moves all of other's nodes before position; other becomes empty.
    void splice(const_iterator position, list& other) { mImpl.splice(position.node(), other.mImpl); }
    void swap(list& other) noexcept { mImpl.swap(other.mImpl); }

    // Merges the sorted list other into this sorted list; stable.
    template <class Compare = vn::less<T>>
    void merge(list& other, Compare compare = Compare()) {
        // The comparison's address stays valid because the merge is finished before this call
        // returns. The function passed beside it is instantiated for the same Compare, so the cast
        // back from void* is right.
        mImpl.merge(other.mImpl, &compare, &MergeImpl<Compare>::merge);
    }
    // Stable merge sort.
    template <class Compare = vn::less<T>>
    void sort(Compare compare = Compare()) {
        mImpl.sort(&compare, &MergeImpl<Compare>::merge);
    }

    template <class Compare>
    struct MergeImpl {
        // Walks both lists and relinks a node of from before the current node of into only when it
        // compares strictly less, so equal elements of into stay in front. Merging 2,3,4 into
        // 1,3,5 steps past 1, places 2 before 3, steps past the equal 3, then places 3 and 4
        // before 5.
        static void merge(ListImpl& into, ListImpl& from, const void* comparison) {
            const Compare& compare = *static_cast<const Compare*>(comparison);
            Node* a = into.first();
            Node* b = from.first();
            Node* intoEnd = into.end();
            Node* fromEnd = from.end();
            while (a != intoEnd && b != fromEnd) {
                if (compare(*valueOf(b), *valueOf(a))) {
                    // relink rewrites b's links, so its successor in from is saved first.
                    Node* next = b->next;
                    ListImpl::relink(a, b, next);
                    b = next;
                } else {
                    a = a->next;
                }
            }
            // What is left of from is not less than anything in into and goes to the end in one
            // step. If from ran out first, the rest of into is already in place.
            if (b != fromEnd) ListImpl::relink(intoEnd, b, fromEnd);
            // relink leaves both sizes alone, so the count is moved once here, when from has no
            // nodes left.
            into.takeCount(from);
        }
    };

    // Returns the bound to when there is no match, which lets a caller resume a search from any
    // node without a separate null result.
    static Node* sFindNodeBetween(Node* from, Node* to, const void* value) {
        const T& wanted = *static_cast<const T*>(value);
        for (; from != to; from = from->next)
            if (*valueOf(from) == wanted) return from;
        return to;
    }
    static Node* sFindNode(const ListImpl& list, const void* value) {
        return sFindNodeBetween(list.first(), list.end(), value);
    }

private:
    template <class... Args>
    T& emplace(const_iterator position, Args&&... args) {
        // Captures the arguments by reference and passes the closure's address through the untyped
        // core; callBuild restores its type. The closure lives on this stack frame, so the element
        // has to be built before mImpl.emplace returns.
        auto build = [&](void* dst) { ::new (dst) T(static_cast<Args&&>(args)...); };
        Node* node = mImpl.emplace(position.node(), &callBuild<decltype(build)>, &build);
        return *valueOf(node);
    }
    template <class B>
    static void callBuild(void* dst, const void* build) {
        (*static_cast<B*>(const_cast<void*>(build)))(dst);
    }

    static constexpr ListImpl::TypeUtil makeTypeUtil() {
        // Nodes are malloc blocks, which are aligned for max_align_t and no further.
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");
        // For a 4-byte element with 8-byte pointers this gives an offset of 16 and a node size of
        // 20.
        return {std::int32_t(valueOffset() + sizeof(T)), valueOffset(), &copy_construct_impl<T>::call,
                destroyOneEntry<T>()};
    }

    ListImpl mImpl;
};

// Constant initialization makes the table ready before any dynamic initializer runs, so lists with
// static storage can use it in whatever order they are constructed.
template <class T>
constinit const ListImpl::TypeUtil list<T>::sTypeUtil = list<T>::makeTypeUtil();

}  // namespace vn
