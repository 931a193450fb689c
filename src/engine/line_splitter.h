// SPDX-License-Identifier: Apache-2.0
// Cutting a text that arrives in pieces into lines, as vir.sig and the other line files are read.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::engine {

/// The UTF-8 byte-order mark some editors put at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The text without a byte-order mark at its start.
inline std::string_view withoutByteOrderMark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

/// Cuts a text that arrives in pieces into lines: LF, CR LF and a lone CR each end one, and a
/// last line without an end counts too. A UTF-8 byte-order mark opening the text is no part of
/// its first line.
class LineSplitter {
public:
  /// `textStart`: the first piece fed opens the text (false for a run cut from its middle).
  explicit LineSplitter(bool textStart = true) : firstLine_(textStart) {}

  template <typename Fn> void feed(std::string_view chunk, Fn&& line) {
    const char* p = chunk.data();
    const char* end = p + chunk.size();
    if (skipLf_ && p < end) {
      if (*p == '\n')
        ++p; // the LF of a CR LF cut between two pieces
      skipLf_ = false;
    }
    while (p < end) {
      const char* q = p;
      while (q < end && *q != '\n' && *q != '\r')
        ++q;
      if (q == end) {
        carry_.append(p, end);
        return;
      }
      emit(p, q, line);
      if (*q == '\r') {
        if (q + 1 < end) {
          if (q[1] == '\n')
            ++q;
        } else {
          skipLf_ = true;
        }
      }
      p = q + 1;
    }
  }

  template <typename Fn> void finish(Fn&& line) {
    if (!carry_.empty())
      deliver(std::string_view(carry_), line);
    carry_.clear();
    skipLf_ = false;
  }

private:
  template <typename Fn> void emit(const char* begin, const char* end, Fn& line) {
    if (carry_.empty()) {
      deliver(std::string_view(begin, static_cast<std::size_t>(end - begin)), line);
      return;
    }
    carry_.append(begin, end);
    deliver(std::string_view(carry_), line);
    carry_.clear();
  }

  template <typename Fn> void deliver(std::string_view text, Fn& line) {
    if (firstLine_) {
      firstLine_ = false;
      text = withoutByteOrderMark(text);
    }
    line(text);
  }

  std::string carry_;
  bool skipLf_ = false;
  bool firstLine_;
};

} // namespace quorvane::engine
