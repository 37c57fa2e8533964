#include "toolbox/xmlpp/node.h"

#include "toolbox/xmlpp/commentnode.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/dtdnode.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/nodearena.h"
#include "toolbox/xmlpp/output.h"
#include "toolbox/xmlpp/processinginstructionnode.h"
#include "toolbox/xmlpp/textnode.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace xmlpp {

namespace detail {

struct NodeBlock {
    std::atomic<std::size_t> live;
    // Mapped blocks are whole huge pages of their own; others come from the heap.
    std::size_t mapped_size;
};

namespace {

// Every node carries its block (null: the heap) in front of it.
constexpr std::size_t kHeader = kNodeAlignment;
constexpr std::size_t kBlockHeader = 16;
static_assert(sizeof(NodeBlock) <= kBlockHeader && kBlockHeader % kNodeAlignment == 0);
static_assert(alignof(Element) <= kNodeAlignment && alignof(Document) <= kNodeAlignment &&
              alignof(CdataNode) <= kNodeAlignment && alignof(CommentNode) <= kNodeAlignment &&
              alignof(ProcessingInstructionNode) <= kNodeAlignment && alignof(DtdNode) <= kNodeAlignment);
// Large trees end in blocks of 2 MiB, mapped apart from the heap (in huge
// pages where the system has them): freeing a tree then leaves the heap's own
// free lists alone.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kMaxBlock = kHugePage;
// Freed mapped blocks kept for the next large parse, so that it does not
// fault its memory in again (the system may still take back their pages);
// the rest are unmapped.
constexpr std::size_t kKeptHugeBlocks = 128;

struct FreeHugeBlocks {
    std::mutex mutex;
    void* blocks[kKeptHugeBlocks];
    std::size_t count = 0;
};

FreeHugeBlocks& free_huge_blocks()
{
    static FreeHugeBlocks* pool = new FreeHugeBlocks;  // never destroyed: blocks are freed until exit
    return *pool;
}

void* reuse_huge_block() noexcept
{
    FreeHugeBlocks& pool = free_huge_blocks();
    std::lock_guard lock(pool.mutex);
    return pool.count > 0 ? pool.blocks[--pool.count] : nullptr;
}

void recycle_huge_block(void* block) noexcept
{
    FreeHugeBlocks& pool = free_huge_blocks();
    // Kept mapped, but the system may take its pages back when it needs them.
    ::madvise(block, kHugePage, MADV_FREE);
    {
        std::lock_guard lock(pool.mutex);
        if (pool.count < kKeptHugeBlocks) {
            pool.blocks[pool.count++] = block;
            return;
        }
    }
    ::munmap(block, kHugePage);
}

// Held by the arena on the block it fills; far above any node count.
constexpr std::size_t kBias = std::numeric_limits<std::size_t>::max() / 2;

thread_local NodeArena* g_active = nullptr;

void release(NodeBlock* block, std::size_t count) noexcept
{
    if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        const std::size_t mapped = block->mapped_size;
        block->~NodeBlock();
        if (mapped)
            recycle_huge_block(block);
        else
            ::operator delete(static_cast<void*>(block));
    }
}

// A block of `size` bytes with its header; huge-page sized ones are mapped.
NodeBlock* new_block(std::size_t size)
{
    if (size == kHugePage) {
        if (void* reused = reuse_huge_block())
            return new (reused) NodeBlock{{kBias}, kHugePage};
        // Aligned to the huge page: map twice the size and cut the rest off.
        void* area = ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            const auto start = reinterpret_cast<std::uintptr_t>(area);
            const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
            if (aligned > start)
                ::munmap(area, aligned - start);
            if (const std::uintptr_t tail = start + 2 * kHugePage - (aligned + kHugePage); tail > 0)
                ::munmap(reinterpret_cast<void*>(aligned + kHugePage), tail);
            void* block = reinterpret_cast<void*>(aligned);
            ::madvise(block, kHugePage, MADV_HUGEPAGE);
            return new (block) NodeBlock{{kBias}, kHugePage};
        }
    }
    return new (::operator new(size)) NodeBlock{{kBias}, 0};
}

// While a tree is deleted, the frees of its memory from one block are
// counted here and taken from the block at once: a parsed tree lies in few
// blocks, in the order it is walked.
struct ReleaseBatch {
    NodeBlock* block = nullptr;
    std::size_t count = 0;

    void add(NodeBlock* freed) noexcept
    {
        if (freed != block) {
            flush();
            block = freed;
        }
        ++count;
    }
    void flush() noexcept
    {
        if (block)
            release(block, count);
        block = nullptr;
        count = 0;
    }
};

thread_local ReleaseBatch* g_batch = nullptr;

// Makes a batch the active one on this thread, unless one is already.
class ScopedReleaseBatch {
public:
    ScopedReleaseBatch() noexcept : owner_(g_batch == nullptr)
    {
        if (owner_)
            g_batch = &batch_;
    }
    ScopedReleaseBatch(const ScopedReleaseBatch&) = delete;
    ScopedReleaseBatch& operator=(const ScopedReleaseBatch&) = delete;
    ~ScopedReleaseBatch()
    {
        if (owner_) {
            g_batch = nullptr;
            batch_.flush();
        }
    }

private:
    ReleaseBatch batch_;
    bool owner_;
};

constexpr std::size_t round_up(std::size_t bytes)
{
    return (bytes + kNodeAlignment - 1) & ~(kNodeAlignment - 1);
}

}  // namespace

NodeArena::~NodeArena()
{
    retire();
}

NodeArena* NodeArena::active()
{
    return g_active;
}

void* NodeArena::allocate(std::size_t bytes, NodeBlock*& block)
{
    if (!block_ || static_cast<std::size_t>(end_ - next_) < bytes) {
        const std::size_t size = std::max(next_size_, bytes + kBlockHeader);
        NodeBlock* fresh = new_block(size);
        retire();
        block_ = fresh;
        next_ = reinterpret_cast<char*>(fresh) + kBlockHeader;
        end_ = reinterpret_cast<char*>(fresh) + size;
        next_size_ = std::min(next_size_ * 2, kMaxBlock);
    }
    void* result = next_;
    next_ += bytes;
    ++allocated_;
    block = block_;
    return result;
}

void NodeArena::retire()
{
    if (!block_)
        return;
    release(block_, kBias - allocated_);
    block_ = nullptr;
    next_ = end_ = nullptr;
    allocated_ = 0;
}

void* allocate_node_memory(std::size_t size)
{
    const std::size_t bytes = round_up(size + kHeader);
    NodeBlock* block = nullptr;
    void* raw = g_active ? g_active->allocate(bytes, block) : ::operator new(bytes);
    *static_cast<NodeBlock**>(raw) = block;
    return static_cast<char*>(raw) + kHeader;
}

void free_node_memory(void* pointer) noexcept
{
    if (!pointer)
        return;
    void* raw = static_cast<char*>(pointer) - kHeader;
    NodeBlock* block = *static_cast<NodeBlock**>(raw);
    if (block && g_batch)
        g_batch->add(block);
    else if (block)
        release(block, 1);
    else
        ::operator delete(raw);
}

ScopedNodeArena::ScopedNodeArena(NodeArena* arena) : previous_(g_active)
{
    g_active = arena;
}

ScopedNodeArena::~ScopedNodeArena()
{
    g_active = previous_;
}

namespace {

// Destroys one node whose children are gone, by its kind: no virtual call.
void delete_node(Node* node) noexcept
{
    switch (node->kind()) {
    case NodeKind::element: static_cast<Element*>(node)->Element::~Element(); break;
    case NodeKind::text: static_cast<TextNode*>(node)->TextNode::~TextNode(); break;
    case NodeKind::cdata: static_cast<CdataNode*>(node)->CdataNode::~CdataNode(); break;
    case NodeKind::comment: static_cast<CommentNode*>(node)->CommentNode::~CommentNode(); break;
    case NodeKind::processing_instruction:
        static_cast<ProcessingInstructionNode*>(node)->ProcessingInstructionNode::~ProcessingInstructionNode();
        break;
    case NodeKind::dtd: static_cast<DtdNode*>(node)->DtdNode::~DtdNode(); break;
    default: delete node; return;
    }
    Node::operator delete(node);
}

}  // namespace

void delete_children(NodeList& children) noexcept
{
    constexpr std::size_t kPrefetchFrom = 1536;
    constexpr std::size_t kPrefetchTo = 2048;
    constexpr std::size_t kSiblingsAhead = 4;
    ScopedReleaseBatch batch;
    // Children in order, each element after its children: the walk follows
    // the order a parse allocated the nodes in.
    struct Open {
        NodeList* children;
        std::size_t next;
        Element* owner;
    };
    std::vector<Open> open;
    open.push_back({&children, 0, nullptr});
    while (!open.empty()) {
        Open& top = open.back();
        NodeList& list = *top.children;
        if (top.next == list.size()) {
            Element* done = top.owner;
            open.pop_back();
            list.clear();
            if (done)
                delete_node(done);
            continue;
        }
        // The walk waits on memory, so it asks early for what it reads next:
        // a list's later siblings, and what lies a little past this node (a
        // parsed tree is visited about in the order its parse allocated it).
        if (top.next + kSiblingsAhead < list.size()) {
            const auto ahead = reinterpret_cast<std::uintptr_t>(list[top.next + kSiblingsAhead]);
            for (std::uintptr_t offset = 0; offset < sizeof(Element); offset += 64)
                __builtin_prefetch(reinterpret_cast<const void*>(ahead + offset));
        }
        Node* child = list[top.next++];
        if (!child)
            continue;
        for (std::size_t offset = kPrefetchFrom; offset < kPrefetchTo; offset += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(child) + offset));
        if (child->kind() == NodeKind::element && !static_cast<Element*>(child)->children.empty()) {
            auto* element = static_cast<Element*>(child);
            // Its name is freed after its children: asked for now.
            __builtin_prefetch(element->name.data());
            open.push_back({&element->children, 0, element});
        } else {
            delete_node(child);
        }
    }
}

}  // namespace detail

void Node::write(std::ostream& out, bool formatted, int depth) const
{
    detail::XmlOutput output(out);
    write_to(output, formatted, depth);
    output.flush();
}

void* Node::operator new(std::size_t size)
{
    return detail::allocate_node_memory(size);
}

void* Node::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void Node::operator delete(void* pointer) noexcept
{
    detail::free_node_memory(pointer);
}

void Node::operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    operator delete(pointer);
}

Node::Node(std::string node_name, Element* node_parent) : name(std::move(node_name)), parent(node_parent) {}

Node::~Node() = default;

NodeList Node::get_children(const std::string&) const
{
    return NodeList();
}

NodeList Node::find(const std::string&, const NamespaceMap&)
{
    return NodeList();
}

Node* Node::find_first(const std::string&, const NamespaceMap&)
{
    return nullptr;
}

bool Node::equals(const Node& other) const
{
    return name == other.name;
}

bool Node::not_equals(const Node& other) const
{
    return !equals(other);
}

Element* Node::get_previous_sibling() const
{
    if (!parent)
        return nullptr;
    const NodeList& siblings = parent->children;
    auto self = std::find(siblings.begin(), siblings.end(), this);
    if (self == siblings.end())
        return nullptr;
    while (self != siblings.begin()) {
        --self;
        if ((*self)->kind_ == detail::NodeKind::element)
            return static_cast<Element*>(*self);
    }
    return nullptr;
}

Element* Node::get_next_sibling() const
{
    if (!parent)
        return nullptr;
    const NodeList& siblings = parent->children;
    auto self = std::find(siblings.begin(), siblings.end(), this);
    if (self == siblings.end())
        return nullptr;
    for (++self; self != siblings.end(); ++self) {
        if ((*self)->kind_ == detail::NodeKind::element)
            return static_cast<Element*>(*self);
    }
    return nullptr;
}

}  // namespace xmlpp
