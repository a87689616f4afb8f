// The combined secret expression, compiled with PCRE2 (UTF, UCP, JIT), and without Unicode for
// text that is all ASCII. Only "does it match anywhere in this text" is ever asked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "patterns/secret_prefilter.h"
#include "trellune-shared/result.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace pty_host::patterns {

using trellune_shared::Result;

// Limit on the compiled form of the secret expression.
inline constexpr size_t kMaxCompiledSize = 31457280;  // 30 MiB

class SecretExpression {
 public:
  // Compiles `text` as a Unicode-aware, case-sensitive expression.
  static Result<SecretExpression> compile(const std::string& text);
  // The expression built from SECRET_PATTERNS. It is compiled once per process and shared
  // (matching only reads it); each instance has its own match state.
  static Result<SecretExpression> from_secret_patterns();
  // The same from the credential entries alone.
  static Result<SecretExpression> from_credential_patterns();

  // Whether the expression matches somewhere in `text` (UTF-8). A text the engine cannot finish
  // (match limit, invalid UTF-8) counts as a match: redacting too much is the safe side. For
  // the table's expression, a text that the prefilter clears is not searched.
  bool matches(std::string_view text) const;

  struct Span {
    size_t begin = 0;
    size_t end = 0;
  };
  // The first match starting at or after byte `from`, or nothing. A search the engine cannot
  // finish reports the rest of the text as the match.
  std::optional<Span> find(std::string_view text, size_t from) const;

  // Whether a match could begin in `text` and run on past its end (a partial match), or one
  // lies inside it; false when no match can involve this text's characters at all.
  bool may_run_past_end(std::string_view text) const;

  SecretExpression(SecretExpression&&) noexcept = default;
  SecretExpression& operator=(SecretExpression&&) noexcept = default;
  ~SecretExpression();

 private:
  struct Deleter {
    void operator()(pcre2_real_code_8* p) const;
    void operator()(pcre2_real_match_data_8* p) const;
    void operator()(pcre2_real_match_context_8* p) const;
    void operator()(pcre2_real_jit_stack_8* p) const;
  };
  SecretExpression() = default;
  // A new instance that shares this one's compiled code.
  Result<SecretExpression> share() const;
  static Result<SecretExpression> from_table(Entries entries);
  // The compiled form that searches `text`.
  const pcre2_real_code_8* code_for(std::string_view text) const;

  std::shared_ptr<pcre2_real_code_8> code_;
  std::shared_ptr<pcre2_real_code_8> ascii_code_;     // null when the text needs Unicode
  std::shared_ptr<const SecretPrefilter> prefilter_;  // only for the table's expression
  std::unique_ptr<pcre2_real_jit_stack_8, Deleter> jit_stack_;
  std::unique_ptr<pcre2_real_match_context_8, Deleter> context_;
  std::unique_ptr<pcre2_real_match_data_8, Deleter> match_data_;
};

}  // namespace pty_host::patterns
