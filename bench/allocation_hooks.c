// SPDX-License-Identifier: Apache-2.0
#include "bench/allocation_hooks.h"

#include <errno.h>
#include <stdbool.h>
#include <stdlib.h>

// The C library's own entry points, which these definitions pass on to.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

static bool counting;
// The counters change through atomic operations because the hooks can run on several threads at
// once.
static unsigned long calls;
static unsigned long from_watched;
// Half-open bounds, read without atomics by each counted call, so set them before counting starts.
// While both are zero no address can match, and from_watched stays 0.
static uintptr_t watched_begin;
static uintptr_t watched_end;

void allocation_watch(uintptr_t begin, uintptr_t end) {
    watched_begin = begin;
    watched_end = end;
}

void allocation_counting_start(void) {
    // The counters are cleared before the flag goes up; in the other order, calls already being
    // counted could be wiped.
    __atomic_store_n(&calls, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&from_watched, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&counting, true, __ATOMIC_SEQ_CST);
}

struct allocation_count allocation_counting_stop(void) {
    // The flag goes down before the totals are read, so the caller's later allocations stay out of
    // the result.
    __atomic_store_n(&counting, false, __ATOMIC_SEQ_CST);
    struct allocation_count count = {
        __atomic_load_n(&calls, __ATOMIC_RELAXED),
        __atomic_load_n(&from_watched, __ATOMIC_RELAXED),
    };
    return count;
}

// Runs inside malloc and free themselves, so it must not allocate: that would call back into the
// hooks.
static void count_call(const void* caller) {
    if (!__atomic_load_n(&counting, __ATOMIC_RELAXED)) {
        return;
    }
    __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
    const uintptr_t address = (uintptr_t)caller;
    // With a range of 0x1000 to 0x2000, a caller at 0x1000 counts and one at 0x2000 does not.
    if (address >= watched_begin && address < watched_end) {
        __atomic_add_fetch(&from_watched, 1, __ATOMIC_RELAXED);
    }
}

// This has to be a macro: the return address is taken in the function it expands in, so inside
// malloc it is malloc's caller. Taken in a helper function, it could point back into the hook.
#define COUNT_CALL() count_call(__builtin_return_address(0))

void* malloc(size_t size) {
    COUNT_CALL();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    COUNT_CALL();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    COUNT_CALL();
    return __libc_realloc(pointer, size);
}

void* reallocarray(void* pointer, size_t count, size_t size) {
    COUNT_CALL();
    // Dividing avoids the overflow being tested for, and the zero test guards the division. With a
    // 64-bit size_t and size 16, a count up to 2^60 - 1 passes. A refused request leaves the old
    // block as it was, though the call has been counted.
    if (size != 0 && count > (size_t)-1 / size) {
        errno = ENOMEM;
        return NULL;
    }
    // Goes to the C library's entry rather than the realloc above, which would count the same
    // request twice.
    return __libc_realloc(pointer, count * size);
}

void free(void* pointer) {
    COUNT_CALL();
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    COUNT_CALL();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    COUNT_CALL();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    COUNT_CALL();
    // With 8-byte pointers, 4 fails the first test; 24 passes it but fails the second, as 24 & 23
    // is 16.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* pointer = __libc_memalign(alignment, size);
    // The error is the return value, and the caller's pointer is written only on success.
    if (pointer == NULL) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

void* valloc(size_t size) {
    COUNT_CALL();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) {
    COUNT_CALL();
    return __libc_pvalloc(size);
}
