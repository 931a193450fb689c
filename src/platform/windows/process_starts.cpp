// SPDX-License-Identifier: Apache-2.0
// Windows tells of process starts through WMI or a kernel driver only: real-time protection
// looks at the process table instead.
#include "platform/process_starts.h"

namespace quorvane::platform {

ErrorOr<std::unique_ptr<ProcessStartWatch>> openProcessStartWatch() {
  return std::errc::not_supported;
}

} // namespace quorvane::platform
