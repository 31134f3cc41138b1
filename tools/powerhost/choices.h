// SPDX-License-Identifier: Apache-2.0
// The choices a message names, as one would say them: "a", "a or b",
// "a, b or c".
#ifndef TOOLS_POWERHOST_CHOICES_H
#define TOOLS_POWERHOST_CHOICES_H

#include <cstddef>
#include <string>
#include <vector>

namespace powerhost {

inline std::string choices(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

}  // namespace powerhost

#endif
