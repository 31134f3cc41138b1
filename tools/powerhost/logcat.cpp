// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/logcat.h"

#include <android/log.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

// Formats the log library's messages as text lines and hands them to a sink. After print_log_lines
// has installed print_to_sink, a message gets a stamp, goes through logcat_lines and reaches the
// sink as one block, on the thread that logged it. The logger callback takes no user argument, so
// these two globals carry its settings.
bool g_fixed_stamps = false;
LogSink g_sink = nullptr;

void print_to_sink(const __android_logger_data* data, const char* message) {
    const LogStamp stamp = g_fixed_stamps ? fixed_stamp() : current_stamp();
    g_sink(logcat_lines(stamp, data != nullptr ? data->priority : ANDROID_LOG_UNKNOWN,
                        data != nullptr && data->tag != nullptr ? data->tag : "",
                        message != nullptr ? message : ""));
}

std::string padded_left(std::string_view text, std::size_t width) {
    // Sizes are unsigned, so the comparison comes before the subtraction: "PID" at width 5 gets
    // two spaces, while a six-digit id is kept whole.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

std::string padded_right(std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

LogStamp fixed_stamp() { return {"MM-DD HH:MM:SS.mmm", "PID", "TID"}; }

LogStamp current_stamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char day_time[32];
    (void)std::strftime(day_time, sizeof day_time, "%m-%d %H:%M:%S", &local);
    // The division cuts rather than rounds: 7999999 ns prints as .007, and the value stays at 999
    // or below.
    char time[48];
    (void)std::snprintf(time, sizeof time, "%s.%03ld", day_time, now.tv_nsec / 1000000);
    return {time, std::to_string(getpid()), std::to_string(gettid())};
}

char priority_letter(int priority) {
    switch (priority) {
        case ANDROID_LOG_VERBOSE: return 'V';
        case ANDROID_LOG_DEBUG: return 'D';
        case ANDROID_LOG_INFO: return 'I';
        case ANDROID_LOG_WARN: return 'W';
        case ANDROID_LOG_ERROR: return 'E';
        case ANDROID_LOG_FATAL: return 'F';
        case ANDROID_LOG_SILENT: return 'S';
        default: return '?';
    }
}

std::string logcat_lines(const LogStamp& stamp, int priority, std::string_view tag,
                         std::string_view message) {
    // Only one newline goes: "a\n\n" still prints a line for "a" and an empty one.
    if (!message.empty() && message.back() == '\n') {
        message.remove_suffix(1);
    }
    // The tag is escaped before it is padded, so the width of 8 counts the characters printed.
    const std::string prefix = stamp.time + " " + padded_left(stamp.pid, 5) + " " +
                               padded_left(stamp.tid, 5) + " " + priority_letter(priority) + " " +
                               padded_right(controls_escaped(tag), 8) + ": ";
    std::string out;
    // The end is tested after a line is written, so an empty message still gives one line with its
    // prefix.
    while (true) {
        const std::size_t end = message.find('\n');
        out += prefix;
        out += controls_escaped(message.substr(0, end));
        out += '\n';
        if (end == std::string_view::npos) {
            break;
        }
        message.remove_prefix(end + 1);
    }
    return out;
}

void print_log_lines(bool fixed_stamps, LogSink sink) {
    // Both settings are stored before the logger is installed, because print_to_sink calls g_sink
    // without a null check.
    g_fixed_stamps = fixed_stamps;
    g_sink = sink;
    __android_log_set_logger(print_to_sink);
}

}  // namespace powerhost
