#include "patterns/unfinished_token.h"

namespace pty_host::patterns {

namespace {

// The prefixes of the table's token entries, and GitHub's fine-grained token prefix (those
// tokens are long random words that the word rule covers once whole). Prefixes that ordinary
// words begin with (Mailgun's "key-", Checkout's bare "sk_") are left out: a word typed at a
// prompt would be covered until its next character.
constexpr std::string_view kPrefixedTokenAtEnd =
    R"re((?<![A-Za-z0-9_])(?:gh[pousr]_|github_pat_|A(?:KIA|SIA|GPA|IDA|ROA|IPA|NPA|NVA)|A3T[A-Z0-9])re"
    R"re(|[sr]k_live_|sk_sbox_|xox[baprs]-|eyJ|glpat-|AIza|ya29\.|SG\.|sq0(?:atp|csp)-)re"
    R"re(|EAACEdEose0cBA|SWM(?:TKN|KEY)-1-|shp(?:at|ca|pa|ss)_|dapi|dt0[a-zA-Z][0-9]{2}\.)re"
    R"re(|access_token\$production\$|amzn\.mws\.|SK[0-9a-fA-F]{4}|SSWS |(?i:bearer) ))re"
    R"re([A-Za-z0-9_.+/=$~-]*\z)re"
    // An AWS secret key after the names credential and environment files give it, until it
    // has its 40 characters; the name itself stays readable.
    R"re(|(?:(?<![A-Za-z0-9])(?i:aws_?secret_?access_?key|secret_?access_?key)|(?<![A-Za-z0-9_])SECRET))re"
    R"re(["']?\s*[:=]\s*["']?\K[A-Za-z0-9/+]{1,39}\z)re";

}  // namespace

Result<UnfinishedToken> UnfinishedToken::compile() {
  auto expression = SecretExpression::compile(std::string(kPrefixedTokenAtEnd));
  if (!expression) return expression.error();
  return UnfinishedToken(std::move(expression).value());
}

std::optional<size_t> UnfinishedToken::start_at_end(std::string_view text) const {
  auto match = expression_.find(text, 0);
  if (!match) return std::nullopt;
  return match->begin;
}

}  // namespace pty_host::patterns
