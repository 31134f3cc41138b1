// SPDX-License-Identifier: Apache-2.0
// Copies of a built module with one thing broken in what the dynamic loader
// reads, for what powerhost makes of such files. This machine's ELF class and
// byte order only; the copies go to the test program's scratch folder.
#ifndef TESTS_POWERHOST_SUPPORT_ELF_PATCH_H
#define TESTS_POWERHOST_SUPPORT_ELF_PATCH_H

#include <string>
#include <string_view>

namespace powerhost_test {

// Its first version need names "HMI", a file no process has loaded: the
// loader's own assertion ends the process.
std::string with_version_need_on_no_file(const std::string& module, std::string_view name);

// The GNU hash bucket that "HMI" falls in points far past the symbol table,
// so that looking the record up reads memory that is not there.
std::string with_broken_record_bucket(const std::string& module, std::string_view name);

// Every `from` in the file's bytes becomes `to`, of the same length.
std::string with_bytes_replaced(const std::string& module, std::string_view from, std::string_view to,
                                std::string_view name);

}  // namespace powerhost_test

#endif
