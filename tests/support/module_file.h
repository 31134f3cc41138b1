// SPDX-License-Identifier: Apache-2.0
// The built module as the loader sees it, read once for the whole program.
#ifndef TESTS_SUPPORT_MODULE_FILE_H
#define TESTS_SUPPORT_MODULE_FILE_H

#include "tests/support/elf_file.h"

inline const elf::File& module_file() {
    static const elf::File file = elf::read(POWER_MODULE_PATH);
    return file;
}

#endif
