#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace xmlpp::detail {

struct NodeBlock;

// What nodes and their containers need (no member is over-aligned); a
// smaller header in front of each allocation keeps trees smaller.
inline constexpr std::size_t kNodeAlignment = 8;

// Memory for a node, or for the containers inside one: from the active
// arena on this thread, else from the heap. Either is freed with
// free_node_memory, on any thread.
void* allocate_node_memory(std::size_t bytes);
void free_node_memory(void* pointer) noexcept;

// Puts the maps and lists a parse builds in the arena of that parse.
template <class T>
struct NodeAllocator {
    using value_type = T;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    NodeAllocator() noexcept = default;
    template <class U>
    NodeAllocator(const NodeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= kNodeAlignment);
        if (count > static_cast<std::size_t>(-1) / 2 / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocate_node_memory(count * sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t) noexcept { free_node_memory(pointer); }
    template <class U>
    bool operator==(const NodeAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Bump allocation of the nodes of one parse (with their maps and lists), on
// the parsing thread. A block counts its live nodes; the arena holds a bias
// on the block it fills, so that a block is freed only once the arena moved
// on and its last node went (nodes may be freed on any thread, in any order,
// arena or not).
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    ~NodeArena();

    // `bytes` is a multiple of kNodeAlignment, and so is the result.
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
