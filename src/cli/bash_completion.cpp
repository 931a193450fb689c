// SPDX-License-Identifier: Apache-2.0
// The bash completion of a command, written from the option tables its --help shows.
#include "cli/bash_completion.h"

#include <vector>

namespace quorvane::cli {
namespace {

/// What one command (the program or a subcommand at some depth) offers.
struct CommandWords {
  std::string path; ///< the subcommand names from the program down, joined by blanks
  std::vector<std::string> subcommands;
  std::vector<std::string> options; ///< every option name, flags and valued options
  std::vector<std::string> valued;  ///< the option names that take a value
  bool positional = false;          ///< the command takes positional arguments
};

bool hidden(const std::string& group) {
  return group.empty();
}

void collect(const CLI::App& app, const std::string& path, std::vector<CommandWords>& out) {
  CommandWords words;
  words.path = path;
  std::vector<const CLI::App*> children;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (!sub->get_name().empty() && !hidden(sub->get_group())) {
      children.push_back(sub);
      words.subcommands.push_back(sub->get_name());
      for (const std::string& alias : sub->get_aliases())
        words.subcommands.push_back(alias);
    }
  for (const CLI::Option* option : app.get_options()) {
    if (hidden(option->get_group()))
      continue;
    if (option->get_positional())
      words.positional = true;
    std::vector<std::string> names;
    for (const std::string& name : option->get_lnames())
      names.push_back("--" + name);
    for (const std::string& name : option->get_snames())
      names.push_back("-" + name);
    for (const std::string& name : names) {
      words.options.push_back(name);
      if (option->get_type_size_max() > 0)
        words.valued.push_back(name);
    }
  }
  out.push_back(words);
  for (const CLI::App* sub : children)
    collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), out);
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

/// A shell function that echoes, for the command path in $1, the words `pick` gives.
template <typename Pick>
std::string caseFunction(const std::string& name, const std::vector<CommandWords>& commands,
                         Pick pick) {
  std::string text = name + "() {\n  case \"$1\" in\n";
  for (const CommandWords& command : commands)
    text += "    \"" + command.path + "\") echo \"" + joined(pick(command)) + "\" ;;\n";
  return text + "  esac\n}\n";
}

/// The function bash calls (@F@ stands for its name): it follows the words before the cursor
/// down the subcommands, skipping options and the values of those that take one, then offers
/// what that command takes.
constexpr const char* kCompletionFunction = R"bash(@F@() {
  local cur=${COMP_WORDS[COMP_CWORD]} path='' word i skip=0
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((skip)); then skip=0; continue; fi
    case $word in
      -*=*) continue ;;
      -*) [[ " $(@F@_valued "$path") " == *" $word "* ]] && skip=1
          continue ;;
    esac
    [[ " $(@F@_subcommands "$path") " == *" $word "* ]] && path=${path:+$path }$word
  done
  if ((skip)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(@F@_options "$path")" -- "$cur")
    return 0
  fi
  mapfile -t COMPREPLY < <(compgen -W "$(@F@_subcommands "$path")" -- "$cur")
  if @F@_positional "$path"; then
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}
)bash";

} // namespace

std::string bashCompletionScript(const CLI::App& app, const std::string& program) {
  std::vector<CommandWords> commands;
  collect(app, "", commands);
  const std::string f = "_" + program;
  std::string text = "# bash completion for " + program +
                     ": its subcommands and their options, written by `" + program +
                     " bash-completion` from the tables its --help shows.\n";
  text += caseFunction(f + "_subcommands", commands,
                       [](const CommandWords& c) { return c.subcommands; });
  text += caseFunction(f + "_options", commands, [](const CommandWords& c) { return c.options; });
  text += caseFunction(f + "_valued", commands, [](const CommandWords& c) { return c.valued; });
  text += f + "_positional() {\n  case \"$1\" in\n";
  for (const CommandWords& command : commands)
    if (command.positional)
      text += "    \"" + command.path + "\") return 0 ;;\n";
  text += "  esac\n  return 1\n}\n";
  std::string body = kCompletionFunction;
  for (std::size_t at; (at = body.find("@F@")) != std::string::npos;)
    body.replace(at, 3, f);
  text += body + "complete -F " + f + " " + program + "\n";
  return text;
}

} // namespace quorvane::cli
