// Standard output written with write(2) straight from std::cout's buffer,
// keeping the first error: a full disk or a closed output is reported with
// its own reason once, however many writes failed after it.
#ifndef TOOLS_POWERHOST_CHECKED_OUTPUT_H
#define TOOLS_POWERHOST_CHECKED_OUTPUT_H

namespace powerhost {

// From now on std::cout writes through it.
void check_standard_output();

// errno of the first failed write; 0 while every write went through.
int output_error();

// Writes out what std::cout holds and closes standard output, as the
// standard tools do before they exit; errno of the first failure, or 0.
int finish_output();

}  // namespace powerhost

#endif
