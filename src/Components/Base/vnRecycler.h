#pragma once

// Blocks of one size kept for reuse by the thread that freed them: objects
// made and dropped at a steady rate (several per undoable operation) skip the
// heap. Every block is an ordinary heap block, so a live object never depends
// on a list; a thread's list goes back to the heap when the thread ends, and
// what is freed after that goes straight there. Under AddressSanitizer every
// block goes to the heap, so reuse hides no use after free.

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VN_RECYCLER_KEEPS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_RECYCLER_KEEPS 0
#endif
#endif
#ifndef VN_RECYCLER_KEEPS
#define VN_RECYCLER_KEEPS 1
#endif

namespace vn {

template <std::size_t Size, int Keep = 16>
class Recycler {
public:
    static void* take() {
        if (VN_RECYCLER_KEEPS) {
            List& list = tList;
            if (Node* node = list.head) {
                list.head = node->next;
                --list.count;
                return node;
            }
        }
        return ::operator new(Size);
    }

    static void give(void* block) noexcept {
        if (!block) return;
        if (VN_RECYCLER_KEEPS) {
            List& list = tList;
            if (list.count < Keep && !list.closed) {
                if (!list.registered) {
                    list.registered = true;
                    (void)&tReaper;  // its end empties the list with the thread
                }
                Node* node = static_cast<Node*>(block);
                node->next = list.head;
                list.head = node;
                ++list.count;
                return;
            }
        }
        ::operator delete(block);
    }

private:
    static_assert(Size >= sizeof(void*), "a kept block holds a link");

    struct Node {
        Node* next;
    };
    // Plain data: still usable while the thread's other objects end.
    struct List {
        Node* head;
        int count;
        bool closed;
        bool registered;
    };
    struct Reaper {
        Reaper() {}
        ~Reaper() {
            List& list = tList;
            list.closed = true;
            while (Node* node = list.head) {
                list.head = node->next;
                ::operator delete(node);
            }
            list.count = 0;
        }
    };

    static thread_local List tList;
    static thread_local Reaper tReaper;
};

template <std::size_t Size, int Keep>
thread_local typename Recycler<Size, Keep>::List Recycler<Size, Keep>::tList{};

template <std::size_t Size, int Keep>
thread_local typename Recycler<Size, Keep>::Reaper Recycler<Size, Keep>::tReaper;

}  // namespace vn
