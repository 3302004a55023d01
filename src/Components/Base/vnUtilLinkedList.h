#pragma once

// Intrusive doubly linked list: the element carries its own links, so moving
// it between lists or removing it costs no allocation.

namespace vnUtil {

template <class T>
class LinkedListNode {
public:
    LinkedListNode() = default;
    virtual ~LinkedListNode() = default;

    T* getNext() const { return mNext; }
    T* getPrev() const { return mPrev; }

private:
    template <class>
    friend class LinkedList;

    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    T* mNext = nullptr;
    T* mPrev = nullptr;
};

// The list head; it does not own its nodes.
template <class T>
class LinkedList {
public:
    T* front() const { return mFirst; }
    T* back() const { return mLast; }
    bool empty() const { return mFirst == nullptr; }

    void pushBack(T* node) { insertBefore(node, nullptr); }

    // Links node before position (at the end when position is null).
    void insertBefore(T* node, T* position) {
        Node* n = node;
        n->mNext = position;
        if (position) {
            Node* p = position;
            n->mPrev = p->mPrev;
            p->mPrev = node;
        } else {
            n->mPrev = mLast;
            mLast = node;
        }
        if (n->mPrev)
            static_cast<Node*>(n->mPrev)->mNext = node;
        else
            mFirst = node;
    }

    void remove(T* node) {
        Node* n = node;
        if (n->mPrev)
            static_cast<Node*>(n->mPrev)->mNext = n->mNext;
        else
            mFirst = n->mNext;
        if (n->mNext)
            static_cast<Node*>(n->mNext)->mPrev = n->mPrev;
        else
            mLast = n->mPrev;
        n->mNext = n->mPrev = nullptr;
    }

private:
    using Node = LinkedListNode<T>;
    T* mFirst = nullptr;
    T* mLast = nullptr;
};

}  // namespace vnUtil
