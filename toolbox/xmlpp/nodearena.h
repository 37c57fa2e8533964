#pragma once

#include <cstddef>

namespace xmlpp::detail {

struct NodeBlock;

// Bump allocation of the nodes of one parse, on the parsing thread. A block
// counts its live nodes; the arena holds a bias on the block it fills, so
// that a block is freed only once the arena moved on and its last node went
// (nodes may be freed on any thread, in any order, arena or not).
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    ~NodeArena();

    // `bytes` is a multiple of 16; the result is 16-byte aligned.
    void* allocate(std::size_t bytes, NodeBlock*& block);

    // The arena new nodes of this thread come from; null outside a parse.
    static NodeArena* active();

private:
    void retire();

    NodeBlock* block_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t allocated_ = 0;
    // Blocks grow from small, so that a small document holds little.
    std::size_t next_size_ = 2048;

    friend class ScopedNodeArena;
};

// Makes `arena` the active one for its lifetime (restoring the previous).
class ScopedNodeArena {
public:
    explicit ScopedNodeArena(NodeArena* arena);
    ScopedNodeArena(const ScopedNodeArena&) = delete;
    ScopedNodeArena& operator=(const ScopedNodeArena&) = delete;
    ~ScopedNodeArena();

private:
    NodeArena* previous_;
};

}  // namespace xmlpp::detail
