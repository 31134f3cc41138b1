// SPDX-License-Identifier: Apache-2.0
// The ELF structures of this machine's class, by plain names.
#ifndef TESTS_POWERHOST_SUPPORT_HOST_ELF_H
#define TESTS_POWERHOST_SUPPORT_HOST_ELF_H

#include <elf.h>

#include <cstdint>

namespace powerhost_test::host_elf {

#if UINTPTR_MAX == UINT64_MAX
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Verneed = Elf64_Verneed;
using Word = Elf64_Word;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
using Verneed = Elf32_Verneed;
using Word = Elf32_Word;
#endif

}  // namespace powerhost_test::host_elf

#endif
