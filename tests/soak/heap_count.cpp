// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into the program by the soak: counts the bytes the process holds
// from malloc and its relatives, now and at most, in a file named by
// KIVO_HEAP_COUNT that the soak maps too and reads while the program runs.
// The allocations themselves are glibc's.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "heap_count.h"

extern "C" {
// The wrappers below replace these names for the whole process, so they must reach the allocator
// through glibc's own entry points. Calling malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Other start-up code may allocate before share_counts runs, so counting begins here. Its initial
// value is a constant, so it needs no constructor to have run.
soak::HeapCount before_shared;
soak::HeapCount* counts = &before_shared;

// Counts the usable size rather than the requested one, because only the usable size can be read
// back from the pointer when the block is freed. Null, from a failed allocation or free(nullptr),
// changes nothing.
void held(void* p, long long sign)
{
    if (!p) return;
    const long long bytes = sign * static_cast<long long>(malloc_usable_size(p));
    const long long now = counts->in_use.fetch_add(bytes) + bytes;
    // A failed exchange reloads peak, so the loop ends once this thread has stored its figure or
    // another has stored one at least as high.
    for (long long peak = counts->peak.load(); now > peak && !counts->peak.compare_exchange_weak(peak, now);) {
    }
}

void* counted(void* p)
{
    held(p, 1);
    return p;
}

__attribute__((constructor)) void share_counts()
{
    const char* path = std::getenv("KIVO_HEAP_COUNT");
    if (!path) return;
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return;
    void* shared = ftruncate(fd, sizeof(soak::HeapCount)) == 0
                       ? mmap(nullptr, sizeof(soak::HeapCount), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    close(fd);
    if (shared == MAP_FAILED) return;
    auto* c = static_cast<soak::HeapCount*>(shared);
    // The early figures move over before counts is switched. Otherwise, freeing a block from
    // before the switch would subtract bytes the shared count never held.
    c->in_use = before_shared.in_use.load();
    c->peak = before_shared.peak.load();
    counts = c;
}

}  // namespace

extern "C" {

void* malloc(size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* p, size_t size)
{
    // Read before the call, since p may no longer be valid after it.
    const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    // A failed realloc leaves the old block alive, so its bytes stay counted. With size 0, glibc
    // frees the block and returns null, so they must go.
    if (q || size == 0) counts->in_use -= before;
    return counted(q);
}

void free(void* p)
{
    // The size has to be taken while the block is still allocated.
    held(p, -1);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    // Errors are returned, and *out is left alone. An alignment of 24 is a multiple of the pointer
    // size, but 24 & 23 is 16, so it is refused as no power of two.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = counted(p);
    return 0;
}

void* valloc(size_t size)
{
    return counted(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size));
}

}  // extern "C"
