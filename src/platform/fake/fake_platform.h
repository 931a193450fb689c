// SPDX-License-Identifier: Apache-2.0
// Every fake together as one Platform, with a registry kept in memory.
#pragma once

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_crypto.h"
#include "platform/fake/fake_drives.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_http.h"
#include "platform/fake/fake_integration.h"
#include "platform/fake/fake_power.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/memory_file_system.h"
#include "platform/fake/memory_registry.h"
#include "platform/fake/recording_notifier.h"
#include "platform/platform.h"

namespace quorvane::platform::fake {

/// All fakes together, with a registry kept in memory.
class FakePlatform {
public:
  MemoryRegistry registry;
  MemoryFileSystem files;
  FakeClock clock;
  FakeEnvironment environment;
  FakeCrypto crypto;
  RecordingNotifier notifier;
  FakeProcesses processes;
  FakePower power;
  FakeHttp http;
  FakeShell shell;
  FakeDrives drives;
  FakeIntegration integration;
  Platform platform{registry,  files, clock, environment, crypto, notifier,
                    processes, power, http,  shell,       drives, integration};
  FakePlatform() { processes.files = &files; }
};

} // namespace quorvane::platform::fake
