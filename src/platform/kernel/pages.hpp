// Storage taken straight from the system's pages, so that freeing it gives
// them back at once. A heap keeps the pages of what it once held for later
// requests, and a heap of a thread's own keeps them for that thread alone.
#pragma once

#include <cstddef>
#include <new>

namespace Ostrel::Kernel {

// Size bytes of writable pages, zeroed; throws std::bad_alloc without them.
void* AllocatePages(std::size_t Size);
// Gives back what AllocatePages returned for Size.
void FreePages(void* Pages, std::size_t Size) noexcept;

// An allocator for containers whose storage may grow large and shrink
// again: LargeStorage bytes and more come from the system's pages, less
// from the heap.
template <typename T>
class TPagesAllocator {
public:
    using value_type = T;
    static constexpr std::size_t LargeStorage = 64 * 1024;

    TPagesAllocator() = default;
    template <typename U>
    TPagesAllocator(const TPagesAllocator<U>&) noexcept {}

    T* allocate(std::size_t Count) {
        if (Count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t size = Count * sizeof(T);
        if (size < LargeStorage) return static_cast<T*>(::operator new(size));
        return static_cast<T*>(AllocatePages(size));
    }
    void deallocate(T* Storage, std::size_t Count) noexcept {
        const std::size_t size = Count * sizeof(T);
        if (size < LargeStorage) {
            ::operator delete(Storage);
        } else {
            FreePages(Storage, size);
        }
    }

    template <typename U>
    bool operator==(const TPagesAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const TPagesAllocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace Ostrel::Kernel
