// SPDX-License-Identifier: Apache-2.0
// Bytes as the trace shows them, and powerhost wherever it prints input:
// \0 \n \t \" \\ as such, other bytes outside printable ASCII as \xNN, the
// rest as they are. In the library without the device's file calls
// (sim_text), so that powerhost's own process can use it too.
#ifndef SIM_ESCAPE_H
#define SIM_ESCAPE_H

#include <string>
#include <string_view>

namespace sim {

std::string escape(std::string_view bytes);

// One byte of escape(), appended.
void append_escaped(std::string& out, char c);

// One byte as \xNN, appended.
void append_hex(std::string& out, char c);

}  // namespace sim

#endif
