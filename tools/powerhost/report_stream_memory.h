// SPDX-License-Identifier: Apache-2.0
/* The report stream's shared memory as both processes map it: the writer's
   count, the reader's count, the words the writer waits on, then the ring.
   In C, so that a test module can write into it as any module's code can:
   the reader trusts none of it. */
#ifndef TOOLS_POWERHOST_REPORT_STREAM_MEMORY_H
#define TOOLS_POWERHOST_REPORT_STREAM_MEMORY_H

#include <stdint.h>

/* What the ring holds at most before the writer waits. */
#define POWERHOST_STREAM_CAPACITY ((uint32_t)1 << 20)

struct powerhost_stream_memory {
    /* Bytes ever written and ever taken; their difference is what waits. */
    uint64_t written __attribute__((aligned(64)));
    uint64_t taken __attribute__((aligned(64)));
    uint32_t takes; /* the writer sleeps on this futex word when the ring is full */
    uint32_t writer_waits;
    uint32_t rung; /* the doorbell holds a byte the reader has not answered */
    char data[POWERHOST_STREAM_CAPACITY];
};

#endif
