// SPDX-License-Identifier: Apache-2.0
// Every in-memory stand-in for the platform facilities, for tests: one header per facility, and
// the fake Platform that assembles them.
#pragma once

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_crypto.h"
#include "platform/fake/fake_drives.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_exec_gate.h"
#include "platform/fake/fake_http.h"
#include "platform/fake/fake_integration.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_power.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_tray.h"
#include "platform/fake/memory_file_system.h"
#include "platform/fake/memory_registry.h"
#include "platform/fake/recording_notifier.h"
