#pragma once

// A balanced (AVL) tree of half-open integer intervals with payloads, built
// once and then queried for every interval that overlaps a range.
//
// Use: Insert all intervals, then run UpdateMaxEnd() and UpdateMinStart()
// once, then Collect/Query from any number of threads. Queries before the
// bounds pass can miss intervals.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

template <typename T, typename Less = std::less<T>>
class IntervalTree
{
public:
    struct Node
    {
        int32_t start;
        int32_t end;
        T value;
        int32_t maxEnd;
        int32_t minStart;
        std::unique_ptr<Node> left;
        std::unique_ptr<Node> right;
        // Cached so that a balance check does not walk whole subtrees.
        int32_t height = 0;
    };

    // Stores [start, end) with its payload. Returns false, changing nothing,
    // when an interval with the same start and end is already stored.
    bool Insert(int32_t start, int32_t end, T value)
    {
        if (start < 0 || end <= start) {
            throw std::runtime_error{"Cannot store invalid interval: (" + std::to_string(start) +
                                     "," + std::to_string(end) + ")"};
        }
        auto node =
            std::make_unique<Node>(Node{start, end, std::move(value), end, start, {}, {}, 0});
        bool inserted = true;
        root_ = InsertAt(std::move(root_), std::move(node), inserted);
        return inserted;
    }

    // Bounds pass: run both once, after the last Insert.
    int32_t UpdateMaxEnd() { return UpdateMaxEnd(root_.get()); }
    int32_t UpdateMinStart() { return UpdateMinStart(root_.get()); }

    // Appends the payloads of all intervals overlapping [lo, hi), in
    // ascending (start, end) order.
    void Collect(int32_t lo, int32_t hi, std::vector<T>& out) const
    {
        // An empty or reversed range shares no position with any interval,
        // though the overlap test alone would accept an interval around it.
        if (root_ && lo < hi) {
            CollectAt(root_.get(), lo, hi, out);
        }
    }

    // The overlapping payloads, sorted by the payload's own order.
    std::vector<T> Query(int32_t lo, int32_t hi) const
    {
        std::vector<T> out;
        Collect(lo, hi, out);
        std::sort(out.begin(), out.end(), Less{});
        return out;
    }

    // -1 for an empty tree, 0 for a single node.
    int32_t Height() const { return HeightOf(root_.get()); }

    bool Empty() const { return !root_; }

private:
    using NodePtr = std::unique_ptr<Node>;

    static int32_t HeightOf(const Node* node) { return node ? node->height : -1; }

    static void FixHeight(Node& node)
    {
        node.height = 1 + std::max(HeightOf(node.left.get()), HeightOf(node.right.get()));
    }

    using Key = std::pair<int32_t, int32_t>;

    static Key KeyOf(const Node& node) { return {node.start, node.end}; }

    static NodePtr RotateLeft(NodePtr r)
    {
        NodePtr c = std::move(r->right);
        r->right = std::move(c->left);
        FixHeight(*r);
        c->left = std::move(r);
        FixHeight(*c);
        return c;
    }

    static NodePtr RotateRight(NodePtr r)
    {
        NodePtr c = std::move(r->left);
        r->left = std::move(c->right);
        FixHeight(*r);
        c->right = std::move(r);
        FixHeight(*c);
        return c;
    }

    // Recursion depth is the tree height, which AVL keeps logarithmic.
    static NodePtr InsertAt(NodePtr r, NodePtr n, bool& inserted)
    {
        if (!r) {
            return n;
        }
        // Kept apart from n, which moves down the tree, for the rotation choice.
        const Key key = KeyOf(*n);
        if (key == KeyOf(*r)) {
            inserted = false;
            return r;
        }
        const bool smaller = key < KeyOf(*r);
        if (smaller) {
            r->left = InsertAt(std::move(r->left), std::move(n), inserted);
        } else {
            r->right = InsertAt(std::move(r->right), std::move(n), inserted);
        }
        if (!inserted) {
            return r;
        }
        FixHeight(*r);
        const int32_t balance = HeightOf(r->left.get()) - HeightOf(r->right.get());
        if (balance > 1) {
            if (key < KeyOf(*r->left)) {
                return RotateRight(std::move(r));
            }
            r->left = RotateLeft(std::move(r->left));
            return RotateRight(std::move(r));
        }
        if (balance < -1) {
            if (KeyOf(*r->right) < key) {
                return RotateLeft(std::move(r));
            }
            r->right = RotateRight(std::move(r->right));
            return RotateLeft(std::move(r));
        }
        return r;
    }

    static int32_t UpdateMaxEnd(Node* node)
    {
        if (!node) {
            return -1;
        }
        node->maxEnd = std::max(
            {node->maxEnd, UpdateMaxEnd(node->left.get()), UpdateMaxEnd(node->right.get())});
        return node->maxEnd;
    }

    static int32_t UpdateMinStart(Node* node)
    {
        if (!node) {
            return 2147483647;
        }
        node->minStart = std::min(
            {node->minStart, UpdateMinStart(node->left.get()), UpdateMinStart(node->right.get())});
        return node->minStart;
    }

    static void CollectAt(const Node* x, int32_t lo, int32_t hi, std::vector<T>& out)
    {
        while (x) {
            // Both prunes only skip subtrees that cannot hold an overlap.
            if (x->left && x->left->maxEnd > lo) {
                CollectAt(x->left.get(), lo, hi, out);
            }
            if (lo < x->end && x->start < hi) {
                out.push_back(x->value);
            }
            if (!x->right || hi <= x->right->minStart) {
                return;
            }
            x = x->right.get();
        }
    }

    NodePtr root_;
};

}  // namespace Transcript
}  // namespace Helvix
