// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/device_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/simulated_device.h"
#include "tools/powerhost/quote.h"

namespace powerhost {

// Passes one setting to the simulated device or, as a "PATH STATE" line, to the control file.
// Simulation is tested first, so a control file given along with it is never opened.
std::string apply_device_setting(const DeviceControl& control, const NodeSetting& setting) {
    if (control.simulate) {
        sim::SimulatedDevice::instance().set_node(setting.path, setting.state);
        return {};
    }
    // drive() refuses this case before the first event runs; the test here covers a direct call.
    if (control.control_file.empty()) {
        return "a device event on a real device needs --device-control FILE";
    }
    std::string line(setting.path);
    line += ' ';
    line += state_name(setting.state);
    line += '\n';
    const int fd = open(control.control_file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open the device control " + shown(control.control_file) + ": " + std::strerror(errno);
    }
    // One write: the control file takes a line per write, as sysfs and debugfs files do.
    const ssize_t written = write(fd, line.data(), line.size());
    // Saved before close, which may overwrite errno; it is only used when write returned a
    // negative value.
    const int error = errno;
    close(fd);
    if (written != static_cast<ssize_t>(line.size())) {
        return "the device control " + shown(control.control_file) + " refused " +
               quoted(std::string_view(line).substr(0, line.size() - 1)) + ": " +
               (written < 0 ? std::strerror(error) : "short write");
    }
    return {};
}

}  // namespace powerhost
