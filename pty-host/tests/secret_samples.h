// Sample texts for every entry of the secret pattern table: texts each entry must match on its
// own, and near misses it must not. Shared by the pattern tests and the filter's leak check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pty_host::test {

inline constexpr const char* kAlnum =
    "aB3dE5fG7hJ9kL2mN4pQ6rS8tU1vW0xYz9AbCdEfGhKmNpQrStUvWxYz2468013579";
inline constexpr const char* kLowerNum = "a1b2c3d4e5f6g7h8i9j0k1m2n3p4q5r6s7t8u9v0w1x2y3z4";
inline constexpr const char* kUpperNum = "A1B2C3D4E5F6G7H8J9K0L1M2N3P4Q5R6S7T8U9V0W1X2Y3Z4";
inline constexpr const char* kHexLower = "0123456789abcdef";
inline constexpr const char* kHexMixed = "0123456789abcdefABCDEF";

// `n` characters of `alphabet`, scrambled by `seed` so different samples differ.
inline std::string chars(size_t n, const std::string& alphabet, uint32_t seed = 1) {
  std::string out;
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    out += alphabet[(state >> 16) % alphabet.size()];
  }
  return out;
}
inline std::string alnum(size_t n, uint32_t seed = 1) {
  return chars(n, kAlnum, seed);
}
inline std::string lowernum(size_t n, uint32_t seed = 1) {
  return chars(n, kLowerNum, seed);
}
inline std::string uppernum(size_t n, uint32_t seed = 1) {
  return chars(n, kUpperNum, seed);
}
inline std::string hexlower(size_t n, uint32_t seed = 1) {
  return chars(n, kHexLower, seed);
}
inline std::string hexmixed(size_t n, uint32_t seed = 1) {
  return chars(n, kHexMixed, seed);
}

struct PatternSamples {
  std::string name;
  std::vector<std::string> matches;
  std::vector<std::string> misses;
};

inline std::vector<PatternSamples> pattern_samples() {
  const std::string uuid = "01234567-89ab-cdef-0123-456789abcdef";
  const std::string word_hyphen = "abc_DEF-123_ghi-JKL_";
  return {
      // Cards
      {"Visa Card Scanner (4x4 digits)",
       {"4111 1111 1111 1111", "4111.1111.1111.1111", "4111,1111,1111,1111", "4111-1111-1111-1111"},
       {"4111 1111-1111-1111", "4111 1111 1111 111", "x4111 1111 1111 1111"}},
      {"Visa Card Scanner (2x8 digits)",
       {"41111111 11111111", "41111111-11111111", "41111111.11111111"},
       {"4111111 111111111", "41111111-1111111"}},
      {"Visa Card Scanner (1x16 & 1x19 digits)",
       {"4111111111111111", "4111111111111112", "4111111111111111111", "card=4012888888881881"},
       {"41111111111111111", "411111111111111111", "411111111111111"}},
      {"MasterCard Scanner (4x4 digits)",
       {"5500 0000 0000 0004", "2221-0000-0000-0009", "2720.0000.0000.0000"},
       {"5600 0000 0000 0004", "5500 0000 0000-0004"}},
      {"MasterCard Scanner (2x8 digits)",
       {"55000000 00000004", "27100000,00000000"},
       {"55000000 0000004"}},
      {"MasterCard Scanner (1x16 digits)",
       {"5500000000000004", "2720000000000000"},
       {"2721000000000000", "550000000000000"}},
      {"Discover Card Scanner (4x4 digits)",
       {"6011 0000 0000 0004", "6221-2600-0000-0000", "6229.2500.0000.0000"},
       {"6011 0000 0000 000", "6229-2600-0000-0000"}},
      {"Discover Card Scanner (2x8 digits)",
       {"60110000 00000004", "62212600-00000000"},
       {"6011000 000000004"}},
      {"Discover Card Scanner (1x16 digits)",
       {"6011000000000004", "6229250000000000"},
       {"6229260000000000", "601100000000000"}},
      {"American Express Card Scanner (4+6+5 digits)",
       {"3782 822463 10005", "3411-111111-11111"},
       {"3782 822463 1000", "3582 822463 10005"}},
      {"American Express Card Scanner (4+4+4+3 digits)",
       {"3782-8224-6310-005"},
       {"3782-8224-6310-00"}},
      {"American Express Card Scanner (8+7 digits)", {"37828224 6310005"}, {"37828224 631000"}},
      {"American Express Card Scanner (1x15 digits)",
       {"378282246310005"},
       {"388282246310005", "3782822463100051"}},
      {"Diners Card Scanner (4+6+4 digits)", {"3056 930902 5904"}, {"3076 930902 5904"}},
      {"Diners Card Scanner (4+4+4+2 digits)", {"3056.9309.0259.04"}, {"3056.9309.0259.0"}},
      {"Diners Card Scanner (8+6 digits)", {"30569309 025904"}, {"30569309 02590"}},
      {"Diners Card Scanner (1x14 digits)",
       {"30569309025904", "x30569309025904999", "abc36000000000000xyz"},
       {"30700000000000", "3056930902590"}},
      {"JCB Card Scanner (4x4 digits)", {"3530 1113 3330 0000"}, {"3527 1113 3330 0000"}},
      {"JCB Card Scanner (2x8 digits)", {"35301113,33300000"}, {"35301113;33300000"}},
      {"JCB Card Scanner (1x16 digits)", {"3530111333300000"}, {"353011133330000"}},
      {"Maestro Card Scanner (4x4 digits)", {"6759 6498 2643 8453"}, {"5159 6498 2643 8453"}},
      {"Maestro Card Scanner (2x8 digits)", {"67596498 26438453"}, {"67596498 2643845"}},
      {"Maestro Card Scanner (1x16 digits)", {"6759649826438453"}, {"675964982643845"}},
      // Bank and hardware
      {"Standard Iban Code Scanner",
       {"GB82WEST12345698765432", "DE89 3704 0044 0532 0130 00", "NO9386011117947"},
       {"XX89370400440532013000", "DE89 3704 0044 0532 0130"}},
      {"Standard Mac Address Scanner",
       {"00:1A:2B:3C:4D:5E", "00-1a-2b-3c-4d-5e"},
       {"00:1A:2B:3C:4D", "00:1A:2B:3C:4D:5G"}},
      // Cloud and service credentials
      {"AWS Access Key ID Scanner",
       {"AKIAIOSFODNN7EXAMPLE", "ASIAY34FZKBOKMUTVV7A"},
       {"AKIAIOSFODNN7EXAMPL", "akiaiosfodnn7example"}},
      {"AWS Secret Access Key Scanner",
       {"aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "AWS wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "aws_secret_access_key = /JalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKE+",
        "export AWS_SECRET_ACCESS_KEY=\"+JalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKE/\"",
        "SECRET=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "\"SecretAccessKey\": \"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\""},
       {"Aws key wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "aws" + std::string(25, '.') + "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY1"}},
      {"Facebook Access Token Scanner", {"EAACEdEose0cBA" + alnum(30, 2)}, {"EAACEdEose0cB"}},
      {"Slack Access Token Scanner",
       {"xoxb-1234567890-abc", "xoxp-"},
       {"xoxc-1234567890", "xox-1234567890"}},
      {"Stripe API Key Scanner", {"sk_live_" + alnum(24, 3)}, {"sk_test_" + alnum(24, 3)}},
      {"Stripe Restricted API Key Scanner",
       {"rk_live_" + alnum(24, 4)},
       {"rk_live_" + alnum(23, 4)}},
      {"Twilio API Key Scanner",
       {"SK" + hexmixed(32, 5)},
       {"SK" + hexmixed(32, 5) + "G", "xSK" + hexmixed(32, 5)}},
      {"Square Access Token Scanner",
       {"sq0atp-" + alnum(20, 6) + "-_"},
       {"sq0atp-" + alnum(21, 6)}},
      {"Square OAuth Secret Scanner", {"sq0csp-" + alnum(43, 7)}, {"sq0csp-" + alnum(42, 7)}},
      {"Google API Key Scanner",
       {"AIza" + alnum(33, 8) + "-_"},
       {"AIza" + alnum(34, 8), "AIza" + alnum(36, 8)}},
      {"Google OAuth Access Token Scanner", {"ya29.a0AfH6SMBx-abc_def"}, {"ya29", "ya30.abc"}},
      {"Send Grid API Token Scanner",
       {"SG." + alnum(22, 9) + "." + alnum(43, 10)},
       {"SG." + alnum(21, 9) + "." + alnum(43, 10)}},
      {"Heroku API Key Scanner",
       {"HeRoKu_API_KEY=" + uuid, "heroku 01234567-89AB-CDEF-0123-456789ABCDEF", "||||||" + uuid},
       {"heroku" + std::string(30, '.') + uuid, "herokx " + uuid}},
      {"PGP Private Key Scanner",
       {"-----BEGIN PGP PRIVATE KEY BLOCK-----"},
       {"-----BEGIN PGP PUBLIC KEY BLOCK-----"}},
      {"Paypal Braintree Access Token Scanner",
       {"access_token$production$" + lowernum(16, 11) + "$" + hexlower(32, 12)},
       {"access_token$production$" + lowernum(16, 11) + "$" + std::string(32, 'F')}},
      {"Dynatrace Token Scanner",
       {"dt0c01." + uppernum(24, 13) + "." + uppernum(64, 14)},
       {"dt0c01." + lowernum(24, 13) + "." + uppernum(64, 14)}},
      {"Gitlab Token Scanner", {"glpat-" + word_hyphen}, {"glpat-" + word_hyphen.substr(1)}},
      {"Instagram Token Scanner",
       {"IGQVJ" + alnum(150, 15), "Instagram token: " + alnum(120, 16)},
       {"IGQVJ" + alnum(99, 15)}},
      {"JSON Web Token Scanner",
       {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.sig_value-1", "eyKa.eyLb"},
       {"eyJhbGciOiJIUzI1NiJ9", "eyMabc.eyJabc"}},
      {"Mailchimp API Key Scanner",
       {hexlower(32, 17) + "-us6", hexlower(32, 18) + "-us12"},
       {std::string(32, 'A') + "-us6", hexlower(31, 17) + "-us6"}},
      {"Mailgun API Key Scanner", {"key-" + alnum(32, 19)}, {"key-" + alnum(31, 19)}},
      {"Okta API Token Scanner",
       {"SSWS 00" + alnum(38, 20) + "-_"},
       {"ssws 00" + alnum(40, 20), "SSWS 01" + alnum(40, 20)}},
      {"Amazon Marketplace Web Services Auth Token Scanner",
       {"amzn.mws." + uuid},
       {"amzn.mws.01234567-89AB-CDEF-0123-456789ABCDEF"}},
      {"Azure Personal Access Token Scanner",
       {"AZURE_TOKEN=" + lowernum(52, 21), "AzUrE pat " + lowernum(52, 22)},
       {"azure " + alnum(52, 23), "azure " + lowernum(51, 21),
        "azure" + std::string(17, ' ') + lowernum(52, 21)}},
      {"Azure SQL Connection String Scanner",
       {"myserver.database.windows.net", "MYSERVER.DATABASE.SECURE.USGOVCLOUDAPI.NET",
        "db-1.database.chinacloudapi.cn", "x1.database.cloudapi.de"},
       {"myserver.database.example.net", "myserver.databases.windows.net"}},
      {"Azure Subscription Key Scanner",
       {"Subscription-Key: " + lowernum(32, 24), "programmatic key=" + lowernum(32, 25)},
       {"Subscription-Key: " + uppernum(32, 24), "subscribe key: " + lowernum(32, 24)}},
      {"Bearer Token Scanner",
       {"Authorization: Bearer abcd.efg", "BEARER a/b+c~d"},
       {"bearer abc", "bearer  abcd"}},
      {"Checkout Secret Scanner",
       {"sk_sbox_" + lowernum(27, 26), "sk_" + lowernum(27, 27), "sk_test_" + uuid, "sk_" + uuid},
       {"sk_sbox_" + lowernum(26, 26), "sk_test_" + uuid.substr(1)}},
      {"Databricks Personal Access Token Scanner",
       {"dapi" + chars(32, "abcdefgh0123456789", 28)},
       {"dapi" + chars(31, "abcdefgh0123456789", 28) + "z"}},
      {"Docker Swarm Join Token Scanner",
       {"SWMTKN-1-" + alnum(50, 29) + "-" + alnum(25, 30)},
       {"SWMTKN-1-" + alnum(50, 29) + "-" + alnum(24, 30)}},
      {"Docker Swarm Unlock Key Scanner",
       {"SWMKEY-1-" + alnum(20, 31) + "+/" + alnum(21, 32)},
       {"SWMKEY-1-" + alnum(42, 31)}},
      {"Github Access Token Scanner",
       {"ghp_" + alnum(36, 32), "gho_" + alnum(36, 33), "ghu_" + alnum(36, 34),
        "ghs_" + alnum(36, 35), "export GITHUB_TOKEN=ghp_" + alnum(36, 36)},
       {"ghx_" + alnum(36, 32), "ghp_" + alnum(35, 32), "ghp_" + alnum(37, 32)}},
      {"Github Refresh Token Scanner", {"ghr_" + alnum(76, 37)}, {"ghr_" + alnum(75, 37)}},
      {"JIRA API Token Scanner",
       {"JIRA_TOKEN=" + alnum(20, 38) + uppernum(4, 39)},
       {"JiRa_TOKEN=" + alnum(20, 38) + uppernum(4, 39)}},
      {"LinkedIn Secret Scanner",
       {"linkedin_secret='" + lowernum(16, 40) + "'"},
       {"linkedin_secret='" + lowernum(15, 40) + "'"}},
      {"Shopify Access Token Scanner",
       {"shpat_" + hexmixed(32, 41), "shpca_" + hexmixed(32, 42), "shppa_" + hexmixed(32, 43)},
       {"shpxx_" + hexmixed(32, 41)}},
      {"Shopify Shared Secret Scanner",
       {"shpss_" + hexmixed(32, 44)},
       {"shpss_" + hexmixed(31, 44)}},
      {"Slack Webhook Secret Scanner",
       {"https://hooks.example/services/T" + alnum(8, 45) + "/B" + alnum(8, 46) + "/" +
        alnum(24, 47)},
       {"T" + alnum(8, 45) + "/B" + alnum(8, 46) + "/" + alnum(23, 47)}},
      {"Twitter Secret Scanner",
       {"twitter_secret=\"" + lowernum(35, 48), "TWITTER:" + lowernum(40, 49)},
       {"twitter_secret=\"" + lowernum(34, 48)}},
      // Left out of the secret expression
      {"Standard Email Address Scanner",
       {"jane.doe@example.com", "x+y@mail.example.org"},
       {"jane.doe@example"}},
      {"RSA Private Key Scanner",
       {"-----BEGIN RSA PRIVATE KEY-----"},
       {"-----BEGIN RSA PUBLIC KEY-----"}},
      {"SSH Key Scanner",
       {"-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN EC PRIVATE KEY-----"},
       {"-----BEGIN PRIVATE KEY-----"}},
      {"HTTP(S) URL Scanner",
       {"https://www.example.com/path?q=1", "http://example.org"},
       {"ftp://example.org"}},
      {"IPv4 Address Scanner", {"192.168.0.1", "10.0.0.255"}, {"256.1.1.1", "1.2.3"}},
      {"IPv6 Address Scanner", {"2001:db8::1", "fe80::1%eth0", "::ffff:192.0.2.1"}, {"2001:db8"}},
  };
}

}  // namespace pty_host::test
