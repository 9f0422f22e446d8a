/*
 * Maps private anonymous memory for each request and unmaps it on release.
 */
#include <sys/mman.h>

#include "platform/kernel/pages.hpp"

namespace Ostrel::Kernel {

void* AllocatePages(std::size_t Size) {
    void* pages = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
}

// A Size smaller than the one mapped would leave the tail mapped.
void FreePages(void* Pages, std::size_t Size) noexcept { munmap(Pages, Size); }

}  // namespace Ostrel::Kernel
