#pragma once

// Intrusive doubly linked list: the element carries its own links, so moving
// it between lists or removing it costs no allocation.

namespace vnUtil {

template <class T>
class LinkedListNode {
public:
    LinkedListNode() = default;
    virtual ~LinkedListNode() = default;

    T* getNext() const { return next; }
    T* getPrev() const { return prev; }

private:
    template <class>
    friend class LinkedList;

    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    T* next = nullptr;
    T* prev = nullptr;
};

// The list head; it does not own its nodes.
template <class T>
class LinkedList {
public:
    T* front() const { return first; }
    T* back() const { return last; }
    bool empty() const { return first == nullptr; }

    void pushBack(T* node) { insertBefore(node, nullptr); }

    // Links node before position (at the end when position is null).
    void insertBefore(T* node, T* position) {
        Node* n = node;
        n->next = position;
        if (position) {
            Node* p = position;
            n->prev = p->prev;
            p->prev = node;
        } else {
            n->prev = last;
            last = node;
        }
        if (n->prev)
            static_cast<Node*>(n->prev)->next = node;
        else
            first = node;
    }

    void remove(T* node) {
        Node* n = node;
        if (n->prev)
            static_cast<Node*>(n->prev)->next = n->next;
        else
            first = n->next;
        if (n->next)
            static_cast<Node*>(n->next)->prev = n->prev;
        else
            last = n->prev;
        n->next = n->prev = nullptr;
    }

private:
    using Node = LinkedListNode<T>;
    T* first = nullptr;
    T* last = nullptr;
};

}  // namespace vnUtil
