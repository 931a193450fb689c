// The exclusion expressions on RE2 (the Linux build). The expression has been read by our own
// reader first, so that this build accepts exactly what every other build accepts; RE2 then works
// on bytes (Latin-1), as paths need not be UTF-8.
#include "scan/path_pattern.h"

#include <re2/re2.h>

namespace quorvane::scan {
namespace {

class Re2Pattern final : public PathPattern {
public:
  Re2Pattern(std::string_view expression, const RE2::Options& options)
      : re2_(re2::StringPiece(expression.data(), expression.size()), options) {}
  bool ok() const { return re2_.ok(); }
  std::string problem() const { return re2_.error(); }
  bool foundIn(std::string_view path) const override {
    return RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), re2_);
  }

private:
  RE2 re2_;
};

} // namespace

std::unique_ptr<PathPattern> PathPattern::onEngine(std::string_view expression,
                                                   const PatternNode& /*tree*/,
                                                   std::string& problem) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_never_capture(true);
  options.set_max_mem(64 << 20); // room for every expression the reader lets through
  auto pattern = std::make_unique<Re2Pattern>(expression, options);
  if (!pattern->ok()) {
    problem = pattern->problem();
    return nullptr;
  }
  return pattern;
}

} // namespace quorvane::scan
