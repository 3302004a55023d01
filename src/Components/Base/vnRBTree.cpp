/*
 * Keeps type-erased elements in a red-black tree, reaching keys and values only through the
 * function table. The embedded header closes the structure: it is the end position, the root's
 * parent, and the holder of the leftmost and rightmost links. Insertions find a free child slot,
 * link a red node there and repair the colours upwards; erasing unlinks the node and repairs
 * first, then destroys the element. Both repairs rely on rotations, which change the shape but not
 * the order of the keys.
 */
#include "Base/vnRBTree.h"

#include <utility>

namespace vn {

namespace {
constexpr std::uint32_t kNodesPerBlock = 10;
// Any non-null marker: "link as the right child".
const int kForceRight = 0;
}  // namespace

RBTreeImpl::RBTreeImpl(const TypeUtil* table)
    : mSize(0), mTable(table), mPool(std::uint32_t(table->nodeSize), kNodesPerBlock) {
    resetHeader();
}

// Delegating completes the object first, so if copying an element throws, the destructor still
// runs and destroys the copies made so far.
RBTreeImpl::RBTreeImpl(const RBTreeImpl& other) : RBTreeImpl(other.mTable) { insertAll(other); }

RBTreeImpl::~RBTreeImpl() {
    if (mSize) mTable->destructTree(*this, root());
}

// An empty tree has its header as both ends, so begin() equals end(). The header is red while a
// root is always left black, which is how prev tells them apart.
void RBTreeImpl::resetHeader() {
    mHeader.left = &mHeader;
    mHeader.right = &mHeader;
    mHeader.parent = nullptr;
    mHeader.colour = kRed;
}

void RBTreeImpl::clear() {
    if (mSize) mTable->destructTree(*this, root());
    resetHeader();
    mSize = 0;
}

// The copies are made before our nodes go: other may live in one of our elements.
void RBTreeImpl::assign(const RBTreeImpl& other) {
    if (&other == this) return;
    RBTreeImpl copy(other);
    swap(copy);
}

void RBTreeImpl::insertAll(const RBTreeImpl& other) {
    // Sets have no value behind the key, so null is passed on instead of an address past the
    // element. Walking in order and placing equal keys last keeps repeated keys in their original
    // sequence.
    bool hasValue = mTable->copyValue != nullptr;
    for (Node* n = other.begin(); n != other.end(); n = next(n))
        insertEqual(other.keyOf(n), hasValue ? other.valueOf(n) : nullptr);
}

void RBTreeImpl::swap(RBTreeImpl& other) noexcept {
    std::swap(mHeader, other.mHeader);
    std::swap(mSize, other.mSize);
    std::swap(mTable, other.mTable);
    mPool.swap(other.mPool);
    // The header lives inside each tree object, so after the exchange the root's parent still
    // points at the other object's header and must be redirected. An empty tree has no root to
    // redirect, but its self-links now name the wrong header, so they are rebuilt.
    for (RBTreeImpl* t : {this, &other}) {
        if (t->mSize == 0) {
            t->resetHeader();
        } else {
            t->mHeader.parent->parent = &t->mHeader;
        }
    }
}

RBTreeImpl::Node* RBTreeImpl::find(const void* key) const {
    Node* n = lowerBound(key);
    // The lower bound is the first key not below the wanted one, so one more comparison settles
    // equality. With keys 10, 20, 30, looking for 15 lands on 20, and 15 < 20 means not found.
    if (n == end() || less(key, keyOf(n))) return end();
    return n;
}

RBTreeImpl::Node* RBTreeImpl::insertUnique(const void* key, const void* value) {
    Node* parent;
    // The search goes right on equal keys, so an equal node can only be the predecessor of the new
    // position. With root 20 between 10 and 30, inserting 20 stops left of 30, and prev(30) is the
    // existing 20.
    bool wentLeft = mTable->insertionSearch(*this, key, &parent);
    Node* j = parent;
    if (wentLeft) {
        // Nothing precedes the leftmost position, so no equal key is possible. An empty tree also
        // leaves here: parent is the header, and so is its left link.
        if (parent == mHeader.left) return linkNode(parent, parent, key, value, nullptr);
        j = prev(parent);
    }
    if (!less(keyOf(j), key)) return j;  // equal key present
    return linkNode(wentLeft ? parent : nullptr, parent, key, value, wentLeft ? nullptr : &kForceRight);
}

RBTreeImpl::Node* RBTreeImpl::insertUniqueAt(Node* hint, const void* key, const void* value) {
    if (hint == end()) {
        // The size test comes first because in an empty tree the rightmost link is the header,
        // which has no key.
        if (mSize > 0 && less(keyOf(mHeader.right), key))
            return linkNode(nullptr, mHeader.right, key, value, &kForceRight);
        return insertUnique(key, value);
    }
    if (less(key, keyOf(hint))) {
        if (hint == mHeader.left) return linkNode(hint, hint, key, value, nullptr);
        Node* before = prev(hint);
        if (less(keyOf(before), key)) {
            // Two neighbours always leave a slot between them: if before has a right subtree, hint
            // is its leftmost node and has no left child. So either before's right or hint's left
            // is free, and no search is needed.
            if (!before->right) return linkNode(nullptr, before, key, value, &kForceRight);
            return linkNode(hint, hint, key, value, nullptr);
        }
        return insertUnique(key, value);
    }
    if (less(keyOf(hint), key)) {
        Node* after = next(hint);
        if (after == end()) return linkNode(nullptr, hint, key, value, &kForceRight);
        if (less(key, keyOf(after))) {
            // The same argument mirrored: when hint has a right subtree, after is the leftmost
            // node in it and its left slot is free.
            if (!hint->right) return linkNode(nullptr, hint, key, value, &kForceRight);
            return linkNode(after, after, key, value, nullptr);
        }
        return insertUnique(key, value);
    }
    return hint;  // equal key
}

RBTreeImpl::Node* RBTreeImpl::insertEqual(const void* key, const void* value) {
    Node* parent;
    bool wentLeft = mTable->insertionSearch(*this, key, &parent);
    // The search goes right on equal keys: the new node follows them.
    return linkNode(wentLeft ? parent : nullptr, parent, key, value, wentLeft ? nullptr : &kForceRight);
}

void* RBTreeImpl::findOrInsert(const void* key) {
    Node* n = lowerBound(key);
    // The lower bound is also the exact hint: its predecessor is below key, so in a non-empty tree
    // the node is linked without a second search. The null value makes linkNode construct a
    // default one.
    if (n == end() || less(key, keyOf(n))) n = insertUniqueAt(n, key, nullptr);
    return valueOf(n);
}

RBTreeImpl::Node* RBTreeImpl::linkNode(Node* forceLeft, Node* parent, const void* key, const void* value,
                                       const void* forceRight) {
    // The element is built before any link changes, so a throwing copy leaves the tree's links and
    // size as they were.
    Node* node = static_cast<Node*>(mPool.alloc());
    mTable->copyKey(keyOf(node), key);
    if (value) {
        if (mTable->copyValue) mTable->copyValue(valueOf(node), value);
    } else if (mTable->constructValue) {
        mTable->constructValue(valueOf(node));
    }
    // The first node becomes root, leftmost and rightmost at once; the side markers do not matter
    // here.
    if (parent == &mHeader) {
        mHeader.parent = node;
        mHeader.left = node;
        mHeader.right = node;
    } else if (forceLeft || (!forceRight && less(key, keyOf(parent)))) {
        parent->left = node;
        if (parent == mHeader.left) mHeader.left = node;
    } else {
        parent->right = node;
        if (parent == mHeader.right) mHeader.right = node;
    }
    node->left = nullptr;
    node->right = nullptr;
    node->parent = parent;
    // A red node leaves the number of black nodes on each path unchanged, so the only rule it can
    // break is that a red node has no red parent.
    node->colour = kRed;
    rebalanceAfterInsert(node);
    ++mSize;
    return node;
}

void RBTreeImpl::erase(Node* node) {
    Node* removed = rebalanceForErase(node);
    if (mTable->destroyKey) mTable->destroyKey(keyOf(removed));
    if (mTable->destroyValue) mTable->destroyValue(valueOf(removed));
    mPool.free(removed);
    --mSize;
}

// Both bounds are computed before anything is erased, so key may refer to a key stored in one of
// the erased nodes.
std::int32_t RBTreeImpl::eraseKey(const void* key) { return eraseRange(lowerBound(key), upperBound(key)); }

std::int32_t RBTreeImpl::eraseRange(Node* first, Node* last) {
    std::int32_t count = 0;
    while (first != last) {
        // The successor is taken first because erase gives the node back to the pool.
        Node* following = next(first);
        erase(first);
        first = following;
        ++count;
    }
    return count;
}

RBTreeImpl::Node* RBTreeImpl::next(Node* x) {
    if (x->right) {
        x = x->right;
        while (x->left) x = x->left;
        return x;
    }
    Node* y = x->parent;
    // With a single node 10, the header's right link is 10 itself, so the climb goes one step
    // further: x becomes the header and y becomes 10. The check after the loop recognises this and
    // keeps x.
    while (x == y->right) {
        x = y;
        y = y->parent;
    }
    // Stepping past the rightmost node climbs to the header; when the root
    // has no right child the climb overshoots, and x is already the header.
    if (x->right != y) x = y;
    return x;
}

RBTreeImpl::Node* RBTreeImpl::prev(Node* x) {
    // The header is the red node whose parent's parent is itself (or, in an
    // empty tree, the red node without a parent); its predecessor is the
    // rightmost node.
    if (x->colour == kRed && (!x->parent || x->parent->parent == x)) return x->right;
    if (x->left) {
        x = x->left;
        while (x->right) x = x->right;
        return x;
    }
    // Climbs until x is no longer a left child. This has no stop for the leftmost node, so callers
    // must not step back from begin(); the insert functions test for mHeader.left beforehand.
    Node* y = x->parent;
    while (x == y->left) {
        x = y;
        y = y->parent;
    }
    return y;
}

// Lifts x's right child, which must exist, above x and hands its left subtree to x. With x = 10, y
// = 20 and 15 under y's left, 20 ends on top, 10 to its left and 15 to the right of 10, so the
// order stays 10, 15, 20.
void RBTreeImpl::rotateLeft(Node* x, Node*& root) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    // The root is tested first because its parent is the header, whose left and right mean the
    // ends of the tree, not children. As root is a reference to the header's parent link,
    // assigning it updates the tree.
    if (x == root)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void RBTreeImpl::rotateRight(Node* x, Node*& root) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (x == root)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

void RBTreeImpl::rebalanceAfterInsert(Node* x) {
    Node*& root = mHeader.parent;
    // The root is black when the loop tests it, so a red parent is not the root and a real
    // grandparent exists. The first test also keeps the header's red from being taken for a red
    // parent.
    while (x != root && x->parent->colour == kRed) {
        Node* parent = x->parent;
        Node* grand = parent->parent;
        if (parent == grand->left) {
            Node* uncle = grand->right;
            if (uncle && uncle->colour == kRed) {
                // With a red uncle, recolouring is enough at this level: black counts stay equal,
                // but grand is now red and may clash with its own parent, so the check moves up.
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = kRed;
                x = grand;
            } else {
                // An inner grandchild is first turned into an outer one. For 30 with left child 10
                // and new node 20, rotating 10 puts 20 above it; then 20 turns black, 30 red, and
                // rotating 30 leaves 20 over 10 and 30.
                if (x == parent->right) {
                    x = parent;
                    rotateLeft(x, root);
                }
                x->parent->colour = kBlack;
                x->parent->parent->colour = kRed;
                rotateRight(x->parent->parent, root);
            }
        } else {
            Node* uncle = grand->left;
            if (uncle && uncle->colour == kRed) {
                parent->colour = kBlack;
                uncle->colour = kBlack;
                grand->colour = kRed;
                x = grand;
            } else {
                if (x == parent->left) {
                    x = parent;
                    rotateRight(x, root);
                }
                x->parent->colour = kBlack;
                x->parent->parent->colour = kRed;
                rotateLeft(x->parent->parent, root);
            }
        }
    }
    // Recolouring may have reached the root; making it black adds one to every path alike.
    root->colour = kBlack;
}

// Unlinks z, keeping the red-black properties and leftmost/rightmost; returns
// z (nodes are relinked, never copied, so iterators to other nodes stay valid).
RBTreeImpl::Node* RBTreeImpl::rebalanceForErase(Node* z) {
    Node*& root = mHeader.parent;
    Node*& leftmost = mHeader.left;
    Node*& rightmost = mHeader.right;
    // y is the node whose place in the tree closes up, and x the child that moves into it. x may
    // be null, so xParent is tracked separately to let the repair climb from an empty slot.
    Node* y = z;
    Node* x = nullptr;
    Node* xParent = nullptr;

    if (!y->left) {
        x = y->right;
    } else if (!y->right) {
        x = y->left;
    } else {
        y = y->right;  // z's successor takes z's place
        while (y->left) y = y->left;
        x = y->right;
    }

    if (y != z) {
        z->left->parent = y;
        y->left = z->left;
        if (y != z->right) {
            // The successor sits deeper in the right subtree: its own right child fills its old
            // slot before it takes over z's right subtree. When it is z's direct child it keeps
            // its right side, and the gap lies just below it.
            xParent = y->parent;
            if (x) x->parent = y->parent;
            y->parent->left = x;
            y->right = z->right;
            z->right->parent = y;
        } else {
            xParent = y;
        }
        if (root == z)
            root = y;
        else if (z->parent->left == z)
            z->parent->left = y;
        else
            z->parent->right = y;
        y->parent = z->parent;
        // The successor takes z's colour, so z's position looks unchanged and the colour lost is
        // the successor's. Neither end link needs updating, because a node with two children is
        // neither leftmost nor rightmost.
        std::swap(y->colour, z->colour);
        y = z;  // the colour to fix is now z's
    } else {
        xParent = y->parent;
        if (x) x->parent = y->parent;
        if (root == z)
            root = x;
        else if (z->parent->left == z)
            z->parent->left = x;
        else
            z->parent->right = x;
        if (leftmost == z) {
            if (!z->right) {
                leftmost = z->parent;  // the header when z was the only node
            } else {
                // Without a left child, z's replacement x is its right subtree, whose smallest
                // node is the new leftmost.
                Node* m = x;
                while (m->left) m = m->left;
                leftmost = m;
            }
        }
        if (rightmost == z) {
            if (!z->left) {
                rightmost = z->parent;
            } else {
                Node* m = x;
                while (m->right) m = m->right;
                rightmost = m;
            }
        }
    }

    // Losing a red node changes no black count. Losing a black one leaves the paths through x one
    // short, which the loop makes up for or moves upwards.
    if (y->colour != kRed) {
        // Erasing the last node leaves x and root both null, so the loop is skipped. A red x also
        // ends it, since painting it black below supplies the missing count.
        while (x != root && (!x || x->colour == kBlack)) {
            if (x == xParent->left) {
                Node* w = xParent->right;
                // A red sibling is rotated above the parent so that x gets a black sibling, which
                // the cases below require.
                if (w->colour == kRed) {
                    w->colour = kBlack;
                    xParent->colour = kRed;
                    rotateLeft(xParent, root);
                    w = xParent->right;
                }
                if ((!w->left || w->left->colour == kBlack) && (!w->right || w->right->colour == kBlack)) {
                    // With no red child to borrow from, the sibling turns red so both sides are
                    // equally short, and the shortage moves to the parent.
                    w->colour = kRed;
                    x = xParent;
                    xParent = xParent->parent;
                } else {
                    // The final rotation needs a red outer child, so a red inner one is rotated
                    // outwards first.
                    if (!w->right || w->right->colour == kBlack) {
                        if (w->left) w->left->colour = kBlack;
                        w->colour = kRed;
                        rotateRight(w, root);
                        w = xParent->right;
                    }
                    // The sibling takes the parent's place and colour, while the parent drops to
                    // x's side as an extra black node. That restores the count on both sides, so
                    // the loop can stop.
                    w->colour = xParent->colour;
                    xParent->colour = kBlack;
                    if (w->right) w->right->colour = kBlack;
                    rotateLeft(xParent, root);
                    break;
                }
            } else {
                // The same cases mirrored: the sibling is on the left, so its left child is the
                // outer one.
                Node* w = xParent->left;
                if (w->colour == kRed) {
                    w->colour = kBlack;
                    xParent->colour = kRed;
                    rotateRight(xParent, root);
                    w = xParent->left;
                }
                if ((!w->right || w->right->colour == kBlack) && (!w->left || w->left->colour == kBlack)) {
                    w->colour = kRed;
                    x = xParent;
                    xParent = xParent->parent;
                } else {
                    if (!w->left || w->left->colour == kBlack) {
                        if (w->right) w->right->colour = kBlack;
                        w->colour = kRed;
                        rotateLeft(w, root);
                        w = xParent->left;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kBlack;
                    if (w->left) w->left->colour = kBlack;
                    rotateRight(xParent, root);
                    break;
                }
            }
        }
        if (x) x->colour = kBlack;
    }
    return y;
}

}  // namespace vn
