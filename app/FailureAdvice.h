#pragma once

#include <string>

#include "net/FailureCause.h"

namespace zid {

// Turns why a step failed into what the player reads under the error box's first line: one
// short sentence naming the cause and what to do about it.
class FailureAdvice {
 public:
  // The step that failed: the server it names and what "try again" means differ.
  enum class Step { kDownload, kExtraction };

  // The sentence for |cause|; empty when nothing is known beyond the result code.
  static std::string sentence(const FailureCause& cause, Step step);
  // The sentence for the configuration request's result (HttpClient's codes, or the
  // service's HTTP status); empty for a result that is none of them.
  static std::string configurationSentence(int result);
  // The sentence for a configuration reply that could be fetched but not used.
  static std::string configurationReplySentence();
  // |first| (the box's text as it always was) and, on a line of its own, |sentence|.
  static std::string boxText(const std::string& first, const std::string& sentence);
};

}  // namespace zid
