// A worker's pictures, PNG buffers, read buffers and the WSQ decoder's planes are freed and allocated
// again for every file, but stay in its heap (main() keeps freed memory), so after the first file they
// cost no page faults. The first file's first touch of them does, a fault for every 4 KiB page
// (hundreds for a print); in transparent huge pages it is one for 2 MiB. The kernel gives those only
// to memory marked for them (its madvise mode, Debian's default), and glibc marks its heaps only when
// the process starts with glibc.malloc.hugetlb=1 in GLIBC_TUNABLES. So each worker marks its own:
// glibc gives a thread a heap of its own at an address aligned to the most it may grow to (64 MiB on
// 64-bit systems), writable from the start as far as M_TOP_PAD says. All of it is a hint: on another
// C library, or where the kernel has no huge pages, nothing changes. A worker then holds whole 2 MiB
// pages of what it touches, a few MiB more than before.
#include "worker_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace arcvane::cli {

namespace {

constexpr uintptr_t kThreadHeapSpan = uintptr_t(2) * 4 * 1024 * 1024 * sizeof(long);
constexpr size_t kHugePage = size_t(2) << 20;
// A heap grown by what each allocation needs ends just past what it holds, where no huge page fits.
constexpr int kHeapRoom = 32 << 20;

} // namespace

void prepare_worker_heaps()
{
    mallopt(M_TOP_PAD, kHeapRoom);
}

WorkerHeap::WorkerHeap()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    void *probe = std::malloc(1);
    if (!probe)
        return;
    const auto at = uintptr_t(probe);
    std::free(probe);
    // A thread that shares the main heap (below the program break) has no heap of its own to mark.
    if (at < uintptr_t(sbrk(0)))
        return;
    if (madvise(reinterpret_cast<void *>(at & ~(kThreadHeapSpan - 1)), kThreadHeapSpan, MADV_HUGEPAGE) != 0)
        return;
    // The heap's first 2 MiB already hold small pages (its own header was written before the mark);
    // what the worker allocates goes after them, where each 2 MiB is first touched whole.
    start_ = std::malloc(kHugePage);
#endif
}

WorkerHeap::~WorkerHeap()
{
    std::free(start_);
}

} // namespace arcvane::cli
