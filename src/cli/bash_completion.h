// SPDX-License-Identifier: Apache-2.0
// The bash completion of a command, written from the option tables its --help shows.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quorvane::cli {

/// A bash script that completes `program`'s subcommands (at every depth) and each one's options
/// as `app` defines them; a value after an option that takes one, and a positional argument of a
/// command that has any, complete as file names. Hidden subcommands and options (an empty group)
/// are left out. The script defines `_<program>` and registers it with `complete -F`.
std::string bashCompletionScript(const CLI::App& app, const std::string& program);

} // namespace quorvane::cli
