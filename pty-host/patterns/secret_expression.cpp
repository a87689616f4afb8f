#include "secret_expression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <algorithm>

#include "secret_patterns.h"

namespace pty_host::patterns {

namespace {

// The joined expression is large; the default 32 KiB JIT stack is not always enough.
constexpr size_t kJitStackStart = 64 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return fmt::format("error {}", code);
  return reinterpret_cast<const char*>(buffer);
}

bool is_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (char c : text)
    seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

}  // namespace

void SecretExpression::Deleter::operator()(pcre2_real_code_8* p) const {
  pcre2_code_free(p);
}
void SecretExpression::Deleter::operator()(pcre2_real_match_data_8* p) const {
  pcre2_match_data_free(p);
}
void SecretExpression::Deleter::operator()(pcre2_real_match_context_8* p) const {
  pcre2_match_context_free(p);
}
void SecretExpression::Deleter::operator()(pcre2_real_jit_stack_8* p) const {
  pcre2_jit_stack_free(p);
}

SecretExpression::~SecretExpression() = default;

Result<SecretExpression> SecretExpression::compile(const std::string& text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  SecretExpression expression;
  expression.code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                       PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr),
                         Deleter{});
  if (!expression.code_) {
    return trellune_shared::make_error(fmt::format(
        "secret expression does not compile at offset {}: {}", offset, error_text(error)));
  }
  size_t size = 0;
  pcre2_pattern_info(expression.code_.get(), PCRE2_INFO_SIZE, &size);
  if (size > kMaxCompiledSize) {
    return trellune_shared::make_error(fmt::format(
        "secret expression compiles to {} bytes, over the limit of {}", size, kMaxCompiledSize));
  }
  pcre2_jit_compile(expression.code_.get(), PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
  // Without Unicode the engine runs about twice as fast, and on ASCII text it answers the same:
  // every class, word boundary and caseless letter agrees there. An expression that needs
  // Unicode to compile is always run with it.
  expression.ascii_code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                             0, &error, &offset, nullptr),
                               Deleter{});
  if (expression.ascii_code_) {
    pcre2_jit_compile(expression.ascii_code_.get(), PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
  }
  return expression.share();
}

const pcre2_real_code_8* SecretExpression::code_for(std::string_view text) const {
  return ascii_code_ && is_ascii(text) ? ascii_code_.get() : code_.get();
}

Result<SecretExpression> SecretExpression::share() const {
  SecretExpression expression;
  expression.code_ = code_;
  expression.ascii_code_ = ascii_code_;
  expression.prefilter_ = prefilter_;
  // Without JIT (unsupported CPU) the interpreter gives the same answers, only slower.
  size_t jit_size = 0;
  if (pcre2_pattern_info(code_.get(), PCRE2_INFO_JITSIZE, &jit_size) == 0 && jit_size > 0) {
    expression.jit_stack_.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
  }
  expression.context_.reset(pcre2_match_context_create(nullptr));
  if (!expression.context_) return trellune_shared::make_error("out of memory");
  if (expression.jit_stack_) {
    pcre2_jit_stack_assign(expression.context_.get(), nullptr, expression.jit_stack_.get());
  }
  expression.match_data_.reset(pcre2_match_data_create(1, nullptr));
  if (!expression.match_data_) return trellune_shared::make_error("out of memory");
  return expression;
}

Result<SecretExpression> SecretExpression::from_table(Entries entries) {
  auto table = SECRET_PATTERNS();
  if (!table) return table.error();
  auto expression = compile(secret_expression_text(**table, entries));
  if (!expression) return expression;
  expression->prefilter_ =
      std::make_shared<const SecretPrefilter>(SecretPrefilter::for_table(**table, entries));
  return expression;
}

Result<SecretExpression> SecretExpression::from_secret_patterns() {
  static const Result<SecretExpression> shared = from_table(Entries::All);
  if (!shared) return shared.error();
  return shared.value().share();
}

Result<SecretExpression> SecretExpression::from_credential_patterns() {
  static const Result<SecretExpression> shared = from_table(Entries::Credentials);
  if (!shared) return shared.error();
  return shared.value().share();
}

bool SecretExpression::matches(std::string_view text) const {
  if (prefilter_ && !prefilter_->may_match(text)) return false;
  int rc = pcre2_match(code_for(text), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       match_data_.get(), context_.get());
  if (rc >= 0) return true;
  return rc != PCRE2_ERROR_NOMATCH;
}

bool SecretExpression::may_run_past_end(std::string_view text) const {
  int rc = pcre2_match(code_for(text), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                       PCRE2_PARTIAL_HARD, match_data_.get(), context_.get());
  return rc != PCRE2_ERROR_NOMATCH;
}

std::optional<SecretExpression::Span> SecretExpression::find(std::string_view text,
                                                             size_t from) const {
  if (from > text.size()) return std::nullopt;
  // A match at or after `from` lies in the rest of the text, anchors and all.
  if (prefilter_ && !prefilter_->may_match(text.substr(from))) return std::nullopt;
  int rc = pcre2_match(code_for(text), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                       0, match_data_.get(), context_.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return Span{from, text.size()};
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data_.get());
  return Span{ovector[0], std::max<size_t>(ovector[1], ovector[0])};
}

}  // namespace pty_host::patterns
