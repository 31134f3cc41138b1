/*
 * Turns a fatal signal raised during a module call into one line on standard error and an exit
 * with the code given at install time. kSignals serves twice: install_crash_report registers
 * on_crash for its entries, and on_crash looks the signal's name up there. The two sides meet only
 * in the globals: set_crash_context fills them in ordinary code, the handler reads them. A context
 * has to be set before the call it describes and cleared with an empty one afterwards.
 */
#include "tools/powerhost/crash_report.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace powerhost {
namespace {

struct CrashSignal {
    int number;
    const char* name;
    const char* meaning;
};

constexpr std::array<CrashSignal, 6> kSignals = {{
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic exception"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGTRAP, "SIGTRAP", "trap"},
}};

// Only what a signal handler may touch: fixed buffers, set before each call.
char g_context[512];
volatile sig_atomic_t g_has_context = 0;
int g_exit_code = 1;
alignas(16) char g_stack[64 * 1024];

// write may take only part of the text, so the rest is offered again; on an error the text is
// dropped, as a handler has nowhere else to report.
void put(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(2, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void on_crash(int number) {
    if (g_has_context == 0) {
        // Not the module's: the default action, as if nothing were installed.
        (void)signal(number, SIG_DFL);
        (void)raise(number);
        return;
    }
    const char* name = "a signal";
    const char* meaning = "";
    for (const CrashSignal& s : kSignals) {
        if (s.number == number) {
            name = s.name;
            meaning = s.meaning;
        }
    }
    put("powerhost: the module crashed ");
    put(g_context);
    put(": ");
    put(name);
    put(" (");
    put(meaning);
    put(")\n");
    // Not exit: that would run exit handlers and flush streams, which a signal handler must not
    // do.
    _exit(g_exit_code);
}

}  // namespace

void install_crash_report(int exit_code) {
    g_exit_code = exit_code;
    stack_t stack{};
    stack.ss_sp = g_stack;
    stack.ss_size = sizeof g_stack;
    (void)sigaltstack(&stack, nullptr);  // without it, only a stack overflow goes unreported
    struct sigaction action {};
    action.sa_handler = on_crash;
    // SA_RESETHAND puts the default action back on entry, so the same fault inside on_crash ends
    // the process instead of looping. SA_NODEFER leaves the signal unblocked, so the raise in
    // on_crash acts at once.
    action.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    for (const CrashSignal& s : kSignals) {
        (void)sigaction(s.number, &action, nullptr);
    }
}

void set_crash_context(std::string_view context) {
    g_has_context = 0;
    // One byte stays for the terminating zero: a context of 600 bytes keeps its first 511.
    const std::size_t length = std::min(context.size(), sizeof g_context - 1);
    std::memcpy(g_context, context.data(), length);
    g_context[length] = '\0';
    g_has_context = context.empty() ? 0 : 1;
}

}  // namespace powerhost
