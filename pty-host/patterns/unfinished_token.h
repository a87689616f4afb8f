// Tokens still being written: a vendor's published token prefix at the end of a text, with
// whatever of the token has followed it so far. A secret typed or printed slowly matches its
// pattern only once it is whole; until then it is recognised by its prefix.
#pragma once

#include <optional>
#include <string_view>

#include "patterns/secret_expression.h"

namespace pty_host::patterns {

class UnfinishedToken {
 public:
  static Result<UnfinishedToken> compile();

  // The byte offset where a prefixed token that runs to the end of `text` begins.
  std::optional<size_t> start_at_end(std::string_view text) const;

 private:
  explicit UnfinishedToken(SecretExpression expression) : expression_(std::move(expression)) {}
  SecretExpression expression_;
};

}  // namespace pty_host::patterns
