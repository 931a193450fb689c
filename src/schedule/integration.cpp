// SPDX-License-Identifier: Apache-2.0
// System integration.
#include "schedule/integration.h"

#include "app/appfolder.h"
#include "app/settings.h"
#include "app/text.h"

namespace quorvane::schedule {
namespace {

using platform::Hive;

// This is the Wow6432Node form of the Explorer policy key; currentState reads it in preference to
// the other form whenever it exists.
constexpr const char* kPolicyWow =
    "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const char* kPolicy = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

} // namespace

std::vector<std::string> SystemIntegration::carriedEnvironment() {
  // Nothing is carried when no folder was given or when it equals the default application folder,
  // so in the usual install the entries carry no variable.
  if (folder_.empty() || folder_ == app::defaultAppFolder(p_.environment, p_.files).folder)
    return {};
  return {"QUORVANE_HOME=" + folder_};
}

std::string SystemIntegration::programFolder() {
  return app::folderOf(p_.environment.executablePath());
}

std::error_code SystemIntegration::setStartWithSystem(bool on) {
  app::SettingsStore settings(p_);
  // The current user is granted access to the vendor key under LocalMachine before anything else
  // is written.
  settings.grantKeyAccess(Hive::LocalMachine, app::kVendorKey, p_.environment.userName());
  std::string program = platform::joinPath(programFolder(), std::string(kDesktopProgram));
  std::error_code error;
  if (on) {
    error = p_.integration.createLogonTask(
        {std::string(kLogonTaskName), program, {"s"}, carriedEnvironment()});
    // The Run value is written only after the task was created, with the same program and the "s"
    // argument.
    if (!error)
      settings.regWriteText(Hive::CurrentUser, kRunKey, kLogonTaskName, program + " s");
  } else {
    error = p_.integration.deleteLogonTask(std::string(kLogonTaskName));
    // The Run value is deleted even when removing the task failed; in that case only the stored
    // setting keeps its old value.
    settings.deleteValue("HKCU", kRunKey, kLogonTaskName);
  }
  if (!error)
    settings.setSetting("start Quorvane Antimalware", on ? "1" : "0");
  return error;
}

bool SystemIntegration::toggleScanAtStartup(bool marked) {
  app::SettingsStore settings(p_);
  // The new state is the opposite of the mark passed in.
  bool on = !marked;
  std::string name = std::string(kCompanionProgram) + ".exe";
  // The Run value is named after the companion program plus ".exe", and it starts that program
  // with "a".
  if (on)
    settings.regWriteText(Hive::CurrentUser, kRunKey, name,
                          platform::joinPath(programFolder(), std::string(kCompanionProgram)) +
                              " a");
  else
    settings.deleteValue("HKCU", kRunKey, name);
  // The state is stored twice, as a setting and as a number in the settings key under
  // HKEY_LOCAL_MACHINE, and neither write is checked for errors.
  settings.setSetting("start Quorvane Antimalware", on ? "1" : "0");
  settings.regWriteNumber("HKEY_LOCAL_MACHINE\\" + std::string(app::kSettingsKey),
                          "start Quorvane Antimalware", on ? 1 : 0);
  return on;
}

std::error_code SystemIntegration::setContextMenu(bool on) {
  app::SettingsStore settings(p_);
  std::string user = p_.environment.userName();
  settings.grantKeyAccess(Hive::LocalMachine, app::kVendorKey, user);
  std::string program = platform::joinPath(programFolder(), std::string(kDesktopProgram));
  std::error_code error;
  if (on) {
    // The verbs are written only once the system took the action: a refused one leaves none.
    error = p_.integration.installFolderAction(
        {std::string(kVerbName), program, program, carriedEnvironment()});
    if (!error)
      for (std::string_view key : {kFolderVerbKey, kDriveVerbKey}) {
        settings.grantKeyAccess(Hive::LocalMachine, key, user);
        settings.regWriteText(Hive::LocalMachine, key, "", kVerbName);
        settings.regWriteText(Hive::LocalMachine, std::string(key) + "\\command", "",
                              program + " \"%1\"");
        settings.regWriteText(Hive::LocalMachine, key, "icon", program);
      }
  } else {
    // When turning off, the verb keys are deleted first and the system action second, so an error
    // from the second still leaves the keys removed.
    settings.deleteRegistryTree(Hive::LocalMachine, kFolderVerbKey);
    settings.deleteRegistryTree(Hive::LocalMachine, kDriveVerbKey);
    error = p_.integration.removeFolderAction(std::string(kVerbName));
  }
  // The stored "addmenu" state changes only when the system call succeeded.
  if (!error) {
    settings.regWriteNumber("HKEY_LOCAL_MACHINE\\" + std::string(app::kSettingsKey), "addmenu",
                            on ? 1 : 0);
    settings.setSetting("addmenu", on ? "1" : "0");
  }
  return error;
}

IntegrationState SystemIntegration::currentState() {
  app::SettingsStore settings(p_);
  auto number = [&](std::string_view name) { return app::leadingInteger(settings.setting(name)); };
  IntegrationState state;
  // Each flag counts as set only when the leading number of its stored setting is exactly 1.
  state.startWithSystem = number("start Quorvane Antimalware") == 1;
  state.contextMenu = number("addmenu") == 1;
  // The policy decides the autorun box.
  settings.grantKeyAccess(Hive::LocalMachine, kPolicyWow, p_.environment.userName());
  const char* key = settings.regKeyExists(Hive::LocalMachine, kPolicyWow) ? kPolicyWow : kPolicy;
  // Autorun counts as disabled only when NoDriveTypeAutoRun reads back as the text "255".
  state.autorunDisabled = settings.regReadNumber("HKEY_LOCAL_MACHINE\\" + std::string(key),
                                                 "NoDriveTypeAutoRun") == "255";
  return state;
}

} // namespace quorvane::schedule
