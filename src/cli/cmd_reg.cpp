// SPDX-License-Identifier: Apache-2.0
// `quorvane reg query|add|delete`: the registry store, with reg.exe's arguments and output.
#include "cli/reg_text.h"

#include "app/text.h"

#include <charconv>
#include <cstdio>
#include <iostream>

namespace quorvane::cli {
namespace {

using platform::Hive;
using platform::RegistryValue;
using platform::ValueType;

// Missing keys and values print this text on standard error and return kExitFound, the status
// every failure in these verbs uses.
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

void printValue(const RegistryValue& value) {
  // An empty value name is the key's default value and is shown as (Default).
  std::cout << "    " << (value.name.empty() ? "(Default)" : showRegistryName(value.name)) << "    "
            << valueTypeName(value.type) << "    " << showRegistryData(value) << '\n';
}

/// Asks on the terminal; anything but yes (or no answer at all) is no.
bool confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer))
    return false;
  // Trimmed and lowercased first: "  YES " counts as yes, while "yep" or end of input counts as
  // no.
  answer = app::toLower(app::trimBlanks(answer));
  return answer == "y" || answer == "yes";
}

/// Prints one key the way reg.exe does: its name, then the values chosen, then a blank line.
/// A search for one value through a tree shows only the keys that hold it.
void printKey(const RegArgs& args, const std::string& shown, std::vector<RegistryValue> values,
              int& matches) {
  std::vector<RegistryValue> chosen;
  // With /v or /ve only values whose name equals it ignoring case are kept; without either, every
  // value is.
  for (RegistryValue& value : values)
    if (!args.valueName || app::equalsIgnoreCase(value.name, *args.valueName))
      chosen.push_back(std::move(value));
  // matches counts chosen values across every key visited, giving the total for the end-of-search
  // line.
  matches += static_cast<int>(chosen.size());
  // Only a recursive search for one name hides keys without it; a single-key query always prints
  // its key.
  if (args.recurse && args.valueName && chosen.empty())
    return;
  std::cout << shown << '\n';
  for (const RegistryValue& value : chosen)
    printValue(value);
  std::cout << '\n';
}

/// Says on standard error that a key (or part of it) could not be read.
void reportUnreadable(const std::string& shown, std::error_code error) {
  std::cerr << "ERROR: " << shown << ": " << error.message() << '\n';
}

/// Prints the key (and, with /s, every key below it); false when some key, or some of its values
/// or subkeys, could not be read (said on standard error, the rest still printed).
bool queryKey(platform::Registry& registry, const RegArgs& args, const std::string& shown,
              const std::string& subkey, int& matches) {
  bool whole = true;
  if (args.recurse) {
    // One walk by key, whatever the depth (and no loop in a store made by hand).
    std::error_code error =
        registry.walkTree(args.hive, subkey, [&](const platform::Registry::KeyVisit& key) {
          // An empty path is the starting key itself; deeper keys are shown joined to it with a
          // backslash.
          std::string name = key.path.empty() ? shown : shown + "\\" + showRegistryPath(key.path);
          printKey(args, name, key.values, matches);
          if (key.error) {
            reportUnreadable(name, key.error);
            whole = false;
          }
          return true;
        });
    // An error from the walk as a whole is reported against the top key.
    if (error) {
      reportUnreadable(shown, error);
      whole = false;
    }
    return whole;
  }
  // Without /s: values first, then subkey names; if the values cannot be read, the subkeys are not
  // read at all.
  auto values = registry.values(args.hive, subkey);
  if (!values) {
    reportUnreadable(shown, values.error());
    return false;
  }
  printKey(args, shown, std::move(*values), matches);
  auto children = registry.subkeys(args.hive, subkey);
  if (!children) {
    reportUnreadable(shown, children.error());
    return false;
  }
  for (const std::string& child : *children)
    if (!args.valueName)
      std::cout << shown << "\\" << showRegistryName(child) << '\n';
  return true;
}

int runQuery(platform::Registry& registry, const RegArgs& args) {
  if (!registry.keyExists(args.hive, args.subkey)) {
    std::cerr << kNotFound << '\n';
    return kExitFound;
  }
  // Without /s a missing value is reported as not found before anything is printed; with /s it is
  // searched for instead and the match count may be 0.
  if (args.valueName && !args.recurse && !registry.queryValue(args.hive, args.subkey, *args.valueName)) {
    std::cerr << kNotFound << '\n';
    return kExitFound;
  }
  std::cout << '\n';
  int matches = 0;
  bool whole = queryKey(registry, args, args.keyText, args.subkey, matches);
  if (args.recurse && args.valueName)
    std::cout << "End of search: " << matches << " match(es) found.\n";
  // A partly unreadable tree returns kExitFound even though the rest was printed.
  return whole ? kExitOk : kExitFound;
}

int runAdd(platform::Registry& registry, const RegArgs& args) {
  // /t or /d without /v or /ve is a syntax error and is thrown.
  if (!args.valueName && (args.type || args.data))
    throw CommandError{"ERROR: Invalid syntax. /t and /d go with /v NAME or /ve."};
  std::pair<ValueType, std::string> encoded;
  // The data is encoded before any question is asked or anything written; without /d empty text is
  // encoded.
  if (args.valueName)
    encoded = encodeRegistryData(args.type, args.data.value_or(""));
  // The question is asked only without /f and only when the value already exists; declining writes
  // nothing and returns kExitFound.
  if (args.valueName && !args.force && registry.queryValue(args.hive, args.subkey, *args.valueName)) {
    std::string shown = args.valueName->empty() ? "(Default)" : *args.valueName;
    if (!confirm("Value " + shown + " exists, overwrite")) {
      std::cout << "The operation was canceled by the user.\n";
      return kExitFound;
    }
  }
  // The key is created on every add, so an add with a value also makes a missing key; without /v
  // or /ve this is the whole add.
  std::error_code error = registry.createKey(args.hive, args.subkey);
  if (!error && args.valueName)
    error = registry.setValue(args.hive, args.subkey, *args.valueName, encoded.first,
                              encoded.second);
  if (error) {
    std::cerr << "ERROR: " << error.message() << '\n';
    return kExitFound;
  }
  std::cout << kDone << '\n';
  return kExitOk;
}

bool deleteTree(platform::Registry& registry, Hive hive, const std::string& subkey) {
  // True when deleting the whole tree returned no error.
  return !registry.deleteTree(hive, subkey);
}

int runDelete(platform::Registry& registry, const RegArgs& args) {
  if (!registry.keyExists(args.hive, args.subkey)) {
    std::cerr << kNotFound << '\n';
    return kExitFound;
  }
  // Only deleting a root key itself is refused; a value directly in a root key can still be
  // deleted.
  if (!args.valueName && args.subkey.empty())
    throw CommandError{"ERROR: Invalid key name: a root key cannot be deleted."};
  if (args.valueName && !registry.queryValue(args.hive, args.subkey, *args.valueName)) {
    std::cerr << kNotFound << '\n';
    return kExitFound;
  }
  if (!args.force) {
    std::string what = args.valueName
                           ? "value " + (args.valueName->empty() ? std::string("(Default)")
                                                                 : *args.valueName)
                           : "key " + args.keyText;
    if (!confirm("Permanently delete the registry " + what)) {
      std::cout << "The operation was canceled by the user.\n";
      return kExitFound;
    }
  }
  // With a value name only that value goes, otherwise the key with everything below it.
  bool ok = args.valueName ? !registry.deleteValue(args.hive, args.subkey, *args.valueName)
                           : deleteTree(registry, args.hive, args.subkey);
  if (!ok) {
    std::cerr << "ERROR: The key or value could not be deleted.\n";
    return kExitFound;
  }
  std::cout << kDone << '\n';
  return kExitOk;
}

} // namespace

void addRegCommand(CLI::App& app, Context& context, int& status) {
  auto* reg = app.add_subcommand("reg", "Query and change the registry store (reg.exe syntax)");
  reg->require_subcommand(1);
  struct Verb {
    const char* name;
    const char* help;
    const char* switches;
    int (*run)(platform::Registry&, const RegArgs&);
  };
  // Static, so the reference to each verb captured by its callback stays valid after this function
  // returns.
  static const Verb kVerbs[] = {
      {"query", "reg query KEY [/v NAME | /ve] [/s]", " v ve s ", runQuery},
      {"add", "reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]", " v ve t d f ", runAdd},
      {"delete", "reg delete KEY [/v NAME | /ve] [/f]", " v ve f ", runDelete},
  };
  for (const Verb& verb : kVerbs) {
    auto* cmd = reg->add_subcommand(verb.name, verb.help);
    // Everything after the verb is left to remaining() instead of being parsed here, so
    // reg.exe-style /v and /s switches reach parseRegArguments untouched.
    cmd->prefix_command();
    cmd->callback([cmd, &verb, &context, &status] {
      RegArgs args = parseRegArguments(cmd->remaining(), verb.switches);
      // The command's status is whatever the verb returns; a CommandError thrown while parsing or
      // running passes out of the callback.
      status = verb.run(context.platform().registry, args);
    });
  }
}

} // namespace quorvane::cli
