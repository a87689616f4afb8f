#include "secret_prefilter.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace pty_host::patterns {

namespace {

// Stands for the digit-group test instead of an anchor.
constexpr std::string_view kCardNumber = "<card number>";
// Every card pattern needs at least this many digits (Diners: 14).
constexpr int kCardDigits = 14;

// Anchors in a small notation: characters stand for themselves, except "[...]" (a set, with
// ranges such as "A-Z"; "-" first or last stands for itself) and "{n}" (the previous step n
// times in all). A leading "(?i)" makes the letters match either case; a leading "\b" (after
// it) asks for a word boundary before the anchor's first character, which must then be a word
// character: the text begins there or the character before is not a word character.
//
// Each entry lists what every match of that pattern contains: a pattern's required literal
// prefix or keyword, written out as the expression has it (for "[h|H]" the "|" is part of the
// set), or the fixed start of its token.
const std::map<std::string_view, std::vector<std::string_view>>& anchors_by_pattern() {
  static const std::map<std::string_view, std::vector<std::string_view>> anchors = {
      {"Visa Card Scanner (4x4 digits)", {kCardNumber}},
      {"Visa Card Scanner (2x8 digits)", {kCardNumber}},
      {"Visa Card Scanner (1x16 & 1x19 digits)", {kCardNumber}},
      {"MasterCard Scanner (4x4 digits)", {kCardNumber}},
      {"MasterCard Scanner (2x8 digits)", {kCardNumber}},
      {"MasterCard Scanner (1x16 digits)", {kCardNumber}},
      {"Discover Card Scanner (4x4 digits)", {kCardNumber}},
      {"Discover Card Scanner (2x8 digits)", {kCardNumber}},
      {"Discover Card Scanner (1x16 digits)", {kCardNumber}},
      {"American Express Card Scanner (4+6+5 digits)", {kCardNumber}},
      {"American Express Card Scanner (4+4+4+3 digits)", {kCardNumber}},
      {"American Express Card Scanner (8+7 digits)", {kCardNumber}},
      {"American Express Card Scanner (1x15 digits)", {kCardNumber}},
      {"Diners Card Scanner (4+6+4 digits)", {kCardNumber}},
      {"Diners Card Scanner (4+4+4+2 digits)", {kCardNumber}},
      {"Diners Card Scanner (8+6 digits)", {kCardNumber}},
      {"Diners Card Scanner (1x14 digits)", {kCardNumber}},
      {"JCB Card Scanner (4x4 digits)", {kCardNumber}},
      {"JCB Card Scanner (2x8 digits)", {kCardNumber}},
      {"JCB Card Scanner (1x16 digits)", {kCardNumber}},
      {"Maestro Card Scanner (4x4 digits)", {kCardNumber}},
      {"Maestro Card Scanner (2x8 digits)", {kCardNumber}},
      {"Maestro Card Scanner (1x16 digits)", {kCardNumber}},
      // Every alternative starts with a two-letter country code and two digits, after a word
      // boundary (without it, nearly every 4 KiB of base64 holds the anchor).
      {"Standard Iban Code Scanner", {"\\b[A-Z]{2}[0-9]{2}"}},
      {"Standard Mac Address Scanner", {"[0-9A-Fa-f]{2}[:-][0-9A-Fa-f]{2}[:-]"}},
      {"AWS Access Key ID Scanner", {"A[A-Z0-9]{19}"}},
      {"AWS Secret Access Key Scanner", {"aws", "AWS", "amazon", "secret", "SECRET", "Secret"}},
      {"Facebook Access Token Scanner", {"EAACEdEose0cBA"}},
      {"Slack Access Token Scanner", {"xox[baprs]-"}},
      {"Stripe API Key Scanner", {"sk_live_"}},
      {"Stripe Restricted API Key Scanner", {"rk_live_"}},
      {"Twilio API Key Scanner", {"SK[0-9a-fA-F]{32}"}},
      {"Square Access Token Scanner", {"sq0atp-"}},
      {"Square OAuth Secret Scanner", {"sq0csp-"}},
      {"Google API Key Scanner", {"AIza"}},
      {"Google OAuth Access Token Scanner", {"ya29."}},
      {"Send Grid API Token Scanner", {"SG."}},
      {"Heroku API Key Scanner", {"[h|H][e|E][r|R][o|O][k|K][u|U]"}},
      {"PGP Private Key Scanner", {"BEGIN PGP PRIVATE KEY BLOCK"}},
      {"Paypal Braintree Access Token Scanner", {"access_token$production$"}},
      {"Dynatrace Token Scanner", {"dt0[a-zA-Z][0-9]{2}."}},
      {"Gitlab Token Scanner", {"glpat-"}},
      {"Instagram Token Scanner", {"(?i)igqvj", "(?i)instagram"}},
      {"JSON Web Token Scanner", {"\\bey[I-L]"}},
      {"Mailchimp API Key Scanner", {"-us[0-9]"}},
      {"Mailgun API Key Scanner", {"key-"}},
      {"Okta API Token Scanner", {"SSWS 00"}},
      {"Amazon Marketplace Web Services Auth Token Scanner", {"amzn.mws."}},
      {"Azure Personal Access Token Scanner", {"(?i)azure"}},
      {"Azure SQL Connection String Scanner", {"(?i).database."}},
      {"Azure Subscription Key Scanner", {"(?i)subscription", "(?i)authoring", "(?i)programmatic"}},
      {"Bearer Token Scanner", {"(?i)bearer "}},
      {"Checkout Secret Scanner", {"sk_"}},
      {"Databricks Personal Access Token Scanner", {"dapi"}},
      {"Docker Swarm Join Token Scanner", {"SWMTKN-1-"}},
      {"Docker Swarm Unlock Key Scanner", {"SWMKEY-1-"}},
      {"Github Access Token Scanner", {"gh[pous]_"}},
      {"Github Refresh Token Scanner", {"ghr_"}},
      {"JIRA API Token Scanner", {"jira", "JIRA", "Jira"}},
      {"LinkedIn Secret Scanner", {"(?i)linkedin"}},
      {"Shopify Access Token Scanner", {"shpat_", "shpca_", "shppa_"}},
      {"Shopify Shared Secret Scanner", {"shpss_"}},
      {"Slack Webhook Secret Scanner", {"\\bT[a-zA-Z0-9_]{8}/B"}},
      {"Twitter Secret Scanner", {"(?i)twitter"}},
  };
  return anchors;
}

using Step = std::bitset<128>;

Step either_case(Step step) {
  for (char c = 'a'; c <= 'z'; ++c) {
    const char upper = static_cast<char>(c - 'a' + 'A');
    if (step[c] || step[upper]) step.set(c).set(upper);
  }
  return step;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

SecretPrefilter::Anchor SecretPrefilter::parse_anchor(std::string_view text) {
  bool fold = text.starts_with("(?i)");
  if (fold) text.remove_prefix(4);
  Anchor anchor;
  anchor.word_start = text.starts_with("\\b");
  if (anchor.word_start) text.remove_prefix(2);
  std::vector<Step>& steps = anchor.steps;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      const size_t close = text.find('}', i);
      const int times = std::stoi(std::string(text.substr(i + 1, close - i - 1)));
      for (int k = 1; k < times; ++k)
        steps.push_back(steps.back());
      i = close;
      continue;
    }
    Step step;
    if (text[i] == '[') {
      const size_t close = text.find(']', i + 1);
      const std::string_view set = text.substr(i + 1, close - i - 1);
      for (size_t k = 0; k < set.size(); ++k) {
        if (k + 2 < set.size() && set[k + 1] == '-') {
          for (int c = set[k]; c <= set[k + 2]; ++c)
            step.set(c);
          k += 2;
        } else {
          step.set(static_cast<unsigned char>(set[k]));
        }
      }
      i = close;
    } else {
      step.set(static_cast<unsigned char>(text[i]));
    }
    steps.push_back(fold ? either_case(step) : step);
  }
  return anchor;
}

namespace {

bool is_group_separator(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '.' || c == ',' || c == '-';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool holds_digit_groups(std::string_view text, int digits) {
  int run = 0;  // digits in the groups joined so far
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      if (++run >= digits) return true;
    } else if (!(run > 0 && is_group_separator(text[i]) && i + 1 < text.size() &&
                 is_digit(text[i + 1]))) {
      run = 0;
    }
  }
  return false;
}

SecretPrefilter SecretPrefilter::for_table(const PatternMap& table, Entries entries) {
  SecretPrefilter prefilter;
  const auto& anchors = anchors_by_pattern();
  for (const auto& [name, pattern] : table) {
    if (!takes_part_in_secret_expression(name)) continue;
    if (entries == Entries::Credentials && !is_credential(pattern)) continue;
    auto found = anchors.find(name);
    if (found == anchors.end() || found->second.empty()) {
      prefilter.unanchored_.push_back(name);
      continue;
    }
    for (std::string_view anchor : found->second) {
      if (anchor == kCardNumber)
        prefilter.card_numbers_ = true;
      else
        prefilter.add(parse_anchor(anchor));
    }
  }
  prefilter.passes_everything_ = !prefilter.unanchored_.empty();
  return prefilter;
}

void SecretPrefilter::add(const Anchor& anchor) {
  const auto index = static_cast<uint16_t>(anchors_.size());
  anchors_.push_back(anchor);
  for (int c = 0; c < 128; ++c) {
    if (anchor.steps.front()[c]) starting_with_[c].push_back(index);
  }
}

bool SecretPrefilter::holds_anchor(std::string_view text) const {
  for (size_t i = 0; i < text.size(); ++i) {
    for (uint16_t index : starting_with_[static_cast<unsigned char>(text[i])]) {
      const Anchor& anchor = anchors_[index];
      const std::vector<Step>& steps = anchor.steps;
      if (steps.size() > text.size() - i) continue;
      if (anchor.word_start && i > 0 && is_word_char(text[i - 1])) continue;
      size_t k = 1;
      while (k < steps.size() && steps[k][static_cast<unsigned char>(text[i + k])])
        ++k;
      if (k == steps.size()) return true;
    }
  }
  return false;
}

bool SecretPrefilter::may_match(std::string_view text) const {
  if (passes_everything_) return true;
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return true;
  if (card_numbers_ && holds_digit_groups(text, kCardDigits)) return true;
  return holds_anchor(text);
}

}  // namespace pty_host::patterns
