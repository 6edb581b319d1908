// A text list that keeps each text once ignoring ASCII case, with set lookups, for lists
// that outside input can make long.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

class UniqueTextList {
 public:
  enum class Rule {
    // As push_unique_ignore_case: empty texts are refused, texts compared as they are.
    NonEmpty,
    // As push_nonblank_unique_ignore_case: blank texts are refused, texts compared trimmed
    // and stored untrimmed.
    NonBlank,
  };

  // Extends `list`, which must outlive this object; its current entries count as seen.
  UniqueTextList(std::vector<std::string>& list, Rule rule);

  // Appends the text unless the rule refuses it or it is already there; true when appended.
  bool push(std::string text);

 private:
  std::string key_of(const std::string& text) const;

  std::vector<std::string>& list_;
  Rule rule_;
  std::unordered_set<std::string> seen_;
};

}  // namespace corvane
