#include "platform/sql/sqlite/engine_memory.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velq::sql::sqlite {
// Under AddressSanitizer the engine keeps the C library's allocator, whose
// blocks the sanitizer watches, and none of this is built.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Each block starts with its capacity, which keeps the payload on the 8 bytes
// the engine asks for (the C library's blocks start on 16).
constexpr std::size_t header = 8;
// Small blocks come in sizes of 16 bytes, header included, up to this.
constexpr std::size_t granule = 16;
constexpr std::size_t largest_small = 512;
constexpr std::size_t size_classes = largest_small / granule;
// Kept per thread and size: up to 8 KiB of blocks, at most 256 of them, so at
// most 256 KiB a thread in all.
constexpr std::size_t kept_bytes_per_class = 8192;
constexpr std::uint32_t most_kept_per_class = 256;

constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The capacity of the block that holds `n` bytes.
constexpr std::size_t capacity_for(std::size_t n) {
    if (n + header <= largest_small) return round_up(n + header, granule) - header;
    return round_up(n, 8);
}

// The same for a size as the engine gives it.
constexpr std::size_t capacity_asked(int bytes) {
    return capacity_for(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
}

// Small capacities are never more than largest_small - header; large ones always are.
constexpr bool is_small(std::size_t capacity) { return capacity + header <= largest_small; }
constexpr std::size_t class_of(std::size_t capacity) { return (capacity + header) / granule - 1; }
constexpr std::uint32_t kept_in_class(std::size_t c) {
    const std::size_t blocks = kept_bytes_per_class / ((c + 1) * granule);
    return blocks < most_kept_per_class ? static_cast<std::uint32_t>(blocks) : most_kept_per_class;
}

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so it needs no constructor and stays readable until its thread ends.
struct ThreadBlocks {
    FreeBlock* free[size_classes];
    std::uint32_t count[size_classes];
    bool armed;   // the returner below is registered
    bool closed;  // the thread is ending: blocks go straight back
};
thread_local ThreadBlocks blocks{};

// Gives a thread's kept blocks back to the C library when the thread ends.
struct Returner {
    void arm() { blocks.armed = true; }
    ~Returner() {
        blocks.closed = true;
        for (std::size_t c = 0; c < size_classes; ++c) {
            while (FreeBlock* block = blocks.free[c]) {
                blocks.free[c] = block->next;
                std::free(reinterpret_cast<char*>(block) - header);
            }
            blocks.count[c] = 0;
        }
    }
};
thread_local Returner returner;

std::size_t& capacity_of(void* payload) {
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(payload) - header);
}

void* with_header(void* base, std::size_t capacity) {
    if (base == nullptr) return nullptr;
    *static_cast<std::size_t*>(base) = capacity;
    return static_cast<char*>(base) + header;
}

void* allocate(int bytes) {
    const std::size_t capacity = capacity_asked(bytes);
    // A thread that is ending has no blocks kept.
    if (is_small(capacity)) {
        const std::size_t c = class_of(capacity);
        if (FreeBlock* block = blocks.free[c]) {
            blocks.free[c] = block->next;
            --blocks.count[c];
            return block;  // its header still holds its capacity
        }
    }
    return with_header(std::malloc(capacity + header), capacity);
}

void release(void* payload) {
    if (payload == nullptr) return;
    const std::size_t capacity = capacity_of(payload);
    if (is_small(capacity) && !blocks.closed) {
        const std::size_t c = class_of(capacity);
        if (blocks.count[c] < kept_in_class(c)) {
            if (!blocks.armed) returner.arm();
            auto* block = static_cast<FreeBlock*>(payload);
            block->next = blocks.free[c];
            blocks.free[c] = block;
            ++blocks.count[c];
            return;
        }
    }
    std::free(static_cast<char*>(payload) - header);
}

void* reallocate(void* payload, int bytes) {
    const std::size_t wanted = capacity_asked(bytes);
    const std::size_t capacity = capacity_of(payload);
    if (wanted <= capacity && (is_small(capacity) || !is_small(wanted))) return payload;
    if (!is_small(capacity) && !is_small(wanted)) {
        return with_header(std::realloc(static_cast<char*>(payload) - header, wanted + header), wanted);
    }
    void* moved = allocate(bytes);
    if (moved == nullptr) return nullptr;  // the old block stays the caller's
    std::memcpy(moved, payload, capacity < wanted ? capacity : wanted);
    release(payload);
    return moved;
}

int size_of(void* payload) { return static_cast<int>(capacity_of(payload)); }
int rounded(int bytes) { return static_cast<int>(capacity_asked(bytes)); }
int start(void*) { return SQLITE_OK; }
void stop(void*) {}

}  // namespace
#endif

void use_thread_cached_memory() {
#if defined(__SANITIZE_ADDRESS__)
    return;
#else
    static const sqlite3_mem_methods methods{allocate, release, reallocate, size_of, rounded, start, stop, nullptr};
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
#endif
}

}  // namespace velq::sql::sqlite
