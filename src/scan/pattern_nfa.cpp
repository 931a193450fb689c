// SPDX-License-Identifier: Apache-2.0
// The Pike machine over the exclusion expressions.
#include "scan/pattern_nfa.h"

namespace quorvane::scan {
namespace {

/// A set of step numbers with constant-time insert, test and clear.
class StepSet {
public:
  explicit StepSet(std::size_t size) : where_(size), members_() { members_.reserve(size); }
  bool insert(int step) {
    auto s = static_cast<std::size_t>(step);
    if (where_[s] < members_.size() && members_[where_[s]] == step)
      return false;
    where_[s] = members_.size();
    members_.push_back(step);
    return true;
  }
  void clear() { members_.clear(); }
  const std::vector<int>& members() const { return members_; }

private:
  std::vector<std::size_t> where_;
  std::vector<int> members_;
};

bool isWordByte(int byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

} // namespace

NfaSearch::NfaSearch(const PatternNode& tree) {
  compile(tree);
  emit({Step::Op::Match});
}

int NfaSearch::emit(Step step) {
  steps_.push_back(step);
  return static_cast<int>(steps_.size()) - 1;
}

void NfaSearch::compile(const PatternNode& node) {
  using Kind = PatternNode::Kind;
  switch (node.kind) {
  case Kind::Bytes: {
    sets_.push_back(node.bytes);
    Step step{Step::Op::Byte};
    step.bytes = static_cast<int>(sets_.size()) - 1;
    emit(step);
    return;
  }
  case Kind::Sequence:
    for (const PatternNode& child : node.children)
      compile(child);
    return;
  case Kind::Alternatives: {
    std::vector<int> jumps;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i + 1 == node.children.size()) {
        compile(node.children[i]);
        break;
      }
      int split = emit({Step::Op::Split});
      steps_[split].next = split + 1;
      compile(node.children[i]);
      jumps.push_back(emit({Step::Op::Jump}));
      steps_[split].other = static_cast<int>(steps_.size());
    }
    for (int jump : jumps)
      steps_[jump].next = static_cast<int>(steps_.size());
    return;
  }
  case Kind::Repeat: {
    const PatternNode& body = node.children.front();
    for (int i = 0; i < node.min; ++i)
      compile(body);
    if (node.max < 0) { // then any number more
      int split = emit({Step::Op::Split});
      steps_[split].next = split + 1;
      compile(body);
      Step back{Step::Op::Jump};
      back.next = split;
      emit(back);
      steps_[split].other = static_cast<int>(steps_.size());
      return;
    }
    std::vector<int> splits; // each optional copy may be where the repetition stops
    for (int i = node.min; i < node.max; ++i) {
      int split = emit({Step::Op::Split});
      steps_[split].next = split + 1;
      splits.push_back(split);
      compile(body);
    }
    for (int split : splits)
      steps_[split].other = static_cast<int>(steps_.size());
    return;
  }
  case Kind::TextStart:
  case Kind::TextEnd:
  case Kind::WordEdge:
  case Kind::NotWordEdge: {
    Step step{Step::Op::Assert};
    step.assertion = node.kind;
    emit(step);
    return;
  }
  }
}

bool NfaSearch::foundIn(std::string_view text,
                        const std::function<bool(std::size_t)>& alsoEndsAt) const {
  StepSet current(steps_.size()), next(steps_.size()), ended(steps_.size());
  std::vector<int> stack;
  // Adds `first` and every step reached from it without reading a byte, at `at` (between the
  // byte before and the byte at `at`, or the end of the text there when `endsHere`); true once
  // the expression has matched.
  auto follow = [&](StepSet& into, int first, std::size_t at, bool endsHere = false) {
    int before = at > 0 ? static_cast<unsigned char>(text[at - 1]) : -1;
    int after = at < text.size() && !endsHere ? static_cast<unsigned char>(text[at]) : -1;
    stack.assign(1, first);
    while (!stack.empty()) {
      int index = stack.back();
      stack.pop_back();
      if (!into.insert(index))
        continue;
      const Step& step = steps_[static_cast<std::size_t>(index)];
      switch (step.op) {
      case Step::Op::Match:
        return true;
      case Step::Op::Byte:
        break;
      case Step::Op::Jump:
        stack.push_back(step.next);
        break;
      case Step::Op::Split:
        stack.push_back(step.other);
        stack.push_back(step.next);
        break;
      case Step::Op::Assert: {
        bool holds = false;
        switch (step.assertion) {
        case PatternNode::Kind::TextStart:
          holds = before < 0;
          break;
        case PatternNode::Kind::TextEnd:
          holds = after < 0;
          break;
        default: {
          bool edge = (before >= 0 && isWordByte(before)) != (after >= 0 && isWordByte(after));
          holds = step.assertion == PatternNode::Kind::WordEdge ? edge : !edge;
        }
        }
        if (holds)
          stack.push_back(index + 1);
        break;
      }
      }
    }
    return false;
  };
  for (std::size_t at = 0;; ++at) {
    if (follow(current, 0, at)) // a match may start at every byte
      return true;
    if (at == text.size())
      return false;
    // The text cut here: the threads waiting for its end go on as if it ended. Nothing is read
    // past the cut, so only what needs no byte is followed.
    if (alsoEndsAt && alsoEndsAt(at)) {
      ended.clear();
      for (int index : current.members()) {
        const Step& step = steps_[static_cast<std::size_t>(index)];
        if (step.op == Step::Op::Assert && step.assertion == PatternNode::Kind::TextEnd &&
            follow(ended, index + 1, at, true))
          return true;
      }
    }
    auto byte = static_cast<unsigned char>(text[at]);
    next.clear();
    for (int index : current.members()) {
      const Step& step = steps_[static_cast<std::size_t>(index)];
      if (step.op == Step::Op::Byte && sets_[static_cast<std::size_t>(step.bytes)].test(byte) &&
          follow(next, index + 1, at + 1))
        return true;
    }
    std::swap(current, next);
  }
}

} // namespace quorvane::scan
