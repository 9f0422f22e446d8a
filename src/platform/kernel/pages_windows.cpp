/*
 * Reserves and commits pages in one call and releases them in one.
 */
#include "platform/kernel/pages.hpp"

#include "platform/kernel/kernel.hpp"

namespace Ostrel::Kernel {

void* AllocatePages(std::size_t Size) {
    void* pages = VirtualAlloc(nullptr, Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages) throw std::bad_alloc();
    return pages;
}

// MEM_RELEASE demands size 0 and frees the whole reservation, so the size goes unused.
void FreePages(void* Pages, std::size_t) noexcept { VirtualFree(Pages, 0, MEM_RELEASE); }

}  // namespace Ostrel::Kernel
