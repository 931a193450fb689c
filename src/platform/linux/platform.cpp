// SPDX-License-Identifier: Apache-2.0
// The facilities of a Linux system, put together.
#include "platform/linux/linux_platform.h"
#include "platform/registry_store.h"

namespace quorvane::platform {

namespace {

/// The refusal of the application folder `folder`, for `why`.
RegistryStoreError refusedFolder(const std::string& folder, const std::string& why) {
  return RegistryStoreError("cannot use the application folder " + folder + ": " + why);
}

/// The file system with the application folder held as its data folder.
std::unique_ptr<FileSystem> holdingFileSystem(const std::string& appFolder) {
  auto files = std::make_unique<LinuxFileSystem>();
  if (!appFolder.empty())
    if (std::error_code error = files->openDataFolder(appFolder))
      throw refusedFolder(appFolder, error.message());
  return files;
}

/// The registry store of the folder `files` holds. SQLite opens its files by path and refuses a
/// link anywhere on it, so it is given the folder's real path, which must still name the held
/// folder once the store is open: a folder swapped in at that path meanwhile is refused.
std::unique_ptr<Registry> openRegistryStore(FileSystem& files, const std::string& appFolder) {
  if (appFolder.empty())
    return std::make_unique<SqliteRegistry>(":memory:");
  auto held = files.status(appFolder);
  auto real = files.canonicalPath(appFolder);
  if (!held || !real)
    throw refusedFolder(appFolder, (held ? real.error() : held.error()).message());
  LinuxFileSystem byPath; // holds nothing: it sees what the path names now
  auto namesHeldFolder = [&] {
    auto now = byPath.status(*real);
    return now && now->identity() == held->identity();
  };
  const char* swapped = "another folder was put in its place";
  if (!namesHeldFolder())
    throw refusedFolder(appFolder, swapped);
  auto store = std::make_unique<SqliteRegistry>(joinPath(*real, "registry.db"));
  if (!namesHeldFolder())
    throw refusedFolder(appFolder, swapped);
  return store;
}

} // namespace

SystemPlatform::SystemPlatform(const std::string& appFolder)
    : files_(holdingFileSystem(appFolder)), registry_(openRegistryStore(*files_, appFolder)),
      clock_(std::make_unique<LinuxClock>()), environment_(std::make_unique<LinuxEnvironment>()),
      crypto_(std::make_unique<OpenSslCrypto>()), notifier_(std::make_unique<StderrNotifier>()),
      processes_(std::make_unique<LinuxProcesses>()), power_(std::make_unique<LinuxPower>()),
      http_(std::make_unique<CurlHttp>()), shell_(std::make_unique<LinuxShell>()),
      drives_(std::make_unique<LinuxDrives>()), integration_(std::make_unique<LinuxIntegration>()),
      platform_(std::make_unique<Platform>(Platform{*registry_, *files_, *clock_, *environment_,
                                                    *crypto_, *notifier_, *processes_, *power_,
                                                    *http_, *shell_, *drives_, *integration_})) {}

SystemPlatform::~SystemPlatform() = default;

std::unique_ptr<Environment> systemEnvironment() {
  return std::make_unique<LinuxEnvironment>();
}

std::unique_ptr<FileSystem> systemFileSystem() {
  return std::make_unique<LinuxFileSystem>();
}

} // namespace quorvane::platform
