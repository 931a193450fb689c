// SPDX-License-Identifier: Apache-2.0
// The messages of the platform facilities' own refusals.
#include "platform/error.h"
#include "platform/integration.h"

#include <string>

namespace quorvane::platform {
namespace {

class FileErrorCategory final : public std::error_category {
public:
  // The category name that codes of this category carry.
  const char* name() const noexcept override { return "quorvane.file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
    case FileError::Changed: return "the file changed after it was checked";
    case FileError::NotRegular: return "not a regular file";
    case FileError::UnsafeLink: return "a link on the way was not followed";
    case FileError::ForeignOwner:
      return "it is owned by neither this user nor root";
    case FileError::WritableByOthers:
      return "others (its group or everyone) may write to it";
    }
    // Reached for any value outside FileError's cases, such as 0 or 6.
    return "unknown file error";
  }
};

} // namespace

const std::error_category& fileErrorCategory() {
  // There is one instance, because std::error_code compares categories by address and every
  // FileError code must point at this same object. Initialising a local static is thread-safe
  // since C++11.
  static const FileErrorCategory category;
  return category;
}

namespace {

class IntegrationErrorCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "quorvane.integration"; }
  std::string message(int value) const override {
    switch (static_cast<IntegrationError>(value)) {
    case IntegrationError::EnvironmentNotCarried:
      return "the system starts programs from a command line alone, which cannot name this "
             "application folder (use the default one)";
    }
    // IntegrationError has a single case, so any other value ends here.
    return "unknown integration error";
  }
};

} // namespace

const std::error_category& integrationErrorCategory() {
  // Held once for the same reason as the file category: codes are compared by the address of their
  // category.
  static const IntegrationErrorCategory category;
  return category;
}

} // namespace quorvane::platform
