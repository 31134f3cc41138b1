// SPDX-License-Identifier: Apache-2.0
// Writes powerhost(1), the manual page, from the tables --help is made of:
// the options, the events, the nodes and the exit codes. Run at build time.
#include <iostream>
#include <string>
#include <string_view>

#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/help_text.h"
#include "tools/powerhost/option_table.h"

namespace {

// Text as roff reads it: a backslash and a minus escaped, no line starting
// with a control character.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            // In roff \e prints the escape character itself; a bare backslash would start an
            // escape sequence.
            out += "\\e";
        } else if (c == '-') {
            // A plain hyphen may be typeset as a different character; \- keeps option names such
            // as -e as they are typed.
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        // The sequence \& has no width: ".x" becomes "\&.x", which prints as text instead of being
        // read as a request.
        out.insert(0, "\\&");
    }
    return out;
}

// Both helpers end by going back to roman, not to the font before, so they are set side by side
// and not nested. bold("-e") gives \fB\-e\fR.
std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff(text) + "\\fR"; }

}  // namespace

int main() {
    using namespace powerhost;
    // The .TH request takes its arguments from a single line, so the version text goes in without
    // its last character.
    std::cout
        << ".TH POWERHOST 1 \"\" \"" << roff(version_text().substr(0, version_text().size() - 1))
        << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << "powerhost \\- load a power module as the platform's loader does, drive it, show what reaches "
           "the kernel\n"
        << ".SH SYNOPSIS\n"
        << bold("powerhost") << " [" << italic("options") << "] " << italic("MODULE") << " ["
        << italic("SCRIPT") << "|" << bold("-") << "]\n"
        << ".SH DESCRIPTION\n"
        << roff(kDescription) << "\n"
        << ".SH OPTIONS\n";
    // .TP takes the next line as the tag and what follows as the indented body. Names and argument
    // therefore stay on one line, and the newline before the help text ends the tag.
    for (const OptionRow& row : option_table()) {
        std::cout << ".TP\n";
        if (!row.short_name.empty()) {
            std::cout << bold(row.short_name) << ", ";
        }
        std::cout << bold(row.name);
        if (!row.argument.empty()) {
            std::cout << " " << italic(row.argument);
        }
        std::cout << "\n" << roff(row.help) << "\n";
    }
    // .PP ends the indent left by the last .TP, so this text starts at the normal margin again.
    std::cout << ".PP\n"
              << roff(kOptionForms) << "\n"
              << ".SH EVENTS\n"
              << "One event a line, from " << bold("-e") << " first, then " << italic("SCRIPT") << ":\n"
              << ".PP\n"
              << roff(event_summary()) << "\n"
              << ".SH NODES\n"
              << roff(node_summary()) << "\n"
              << ".SH EXIT STATUS\n";
    for (const ExitCodeRow& row : kExitCodes) {
        std::cout << ".TP\n" << bold(std::to_string(row.code)) << "\n" << roff(row.meaning) << "\n";
    }
    std::cout << ".SH SEE ALSO\n"
              << "docs/powerhost.md in the project's sources: the script language, the device profiles, the "
                 "loader's checks and how a run ends.\n";
    // The stream's error state stays set, so a write it saw fail further up gives status 1 here.
    return std::cout.good() ? 0 : 1;
}
