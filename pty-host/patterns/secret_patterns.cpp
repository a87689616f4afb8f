#include "secret_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>
#include <array>

namespace pty_host::patterns {

namespace {

constexpr const char* kSensitiveData = "sensitive_data";
constexpr const char* kSensitiveDataCategory = "sensitive_data_category";

// Entries whose matches are not secrets on their own (addresses, key-block openers).
constexpr std::array<std::string_view, 6> kExcluded = {
    "SSH Key Scanner",      "HTTP(S) URL Scanner",     "IPv4 Address Scanner",
    "IPv6 Address Scanner", "RSA Private Key Scanner", "Standard Email Address Scanner",
};

// clang-format off
const Pattern kDefinitions[] = {
    {"Visa Card Scanner (4x4 digits)", "vue9V3-lYiGRlywVdgOTHg",
     R"re(\b4\d{3}(?:(?:,\d{4}){3}|(?:\s\d{4}){3}|(?:\.\d{4}){3}|(?:-\d{4}){3})\b)re",
     {kSensitiveData, "visa_credit_card"},
     "Visa card numbers in four groups of four digits separated by spaces, dots, commas or hyphens, e.g. 4111 1111 1111 1111."},
    {"Visa Card Scanner (2x8 digits)", "KbfCM5Dp2A6ogf4uT5ifwA",
     R"re(\b4\d{3}(?:(?:\d{4}(?:(?:,\d{8})|(?:-\d{8})|(?:\s\d{8})|(?:\.\d{8}))))\b)re",
     {kSensitiveData, "visa_credit_card"},
     "Visa card numbers in two groups of eight digits, e.g. 41111111-11111111."},
    {"Visa Card Scanner (1x16 & 1x19 digits)", "9tDYCIYvYyt5QAEFZthH2w",
     R"re(\b4\d{15}(?:\d{3})?\b)re",
     {kSensitiveData, "visa_credit_card"},
     "Visa card numbers as one run of 16 or 19 digits, e.g. 4111111111111111."},
    {"MasterCard Scanner (4x4 digits)", "_q4NCk3sMSF1_ROFR2Z6CA",
     R"re(\b(?:(?:5[1-5]\d{2})|(?:222[1-9])|(?:22[3-9]\d)|(?:2[3-6]\d{2})|(?:27[0-1]\d)|(?:2720))(?:(?:\s\d{4}){3}|(?:\.\d{4}){3}|(?:-\d{4}){3}|(?:,\d{4}){3})\b)re",
     {kSensitiveData, "master_card_credit_card"},
     "MasterCard numbers in four groups of four digits, e.g. 5500 0000 0000 0004."},
    {"MasterCard Scanner (2x8 digits)", "Ntvu8HNDxX959BRQ-rQTyw",
     R"re(\b(?:(?:5[1-5]\d{2})|(?:222[1-9])|(?:22[3-9]\d)|(?:2[3-6]\d{2})|(?:27[0-1]\d)|(?:2720))(?:(?:\d{4}(?:(?:,\d{8})|(?:-\d{8})|(?:\s\d{8})|(?:\.\d{8}))))\b)re",
     {kSensitiveData, "master_card_credit_card"},
     "MasterCard numbers in two groups of eight digits, e.g. 55000000 00000004."},
    {"MasterCard Scanner (1x16 digits)", "og_CFFTJKiJp1W1VJImv7g",
     R"re(\b(?:(?:5[1-5]\d{2})|(?:222[1-9])|(?:22[3-9]\d)|(?:2[3-6]\d{2})|(?:27[0-1]\d)|(?:2720))(?:\d{12})\b)re",
     {kSensitiveData, "master_card_credit_card"},
     "MasterCard numbers as one run of 16 digits, e.g. 2221000000000009."},
    {"Discover Card Scanner (4x4 digits)", "077ghHZoIVVXnqMlTc-0vA",
     R"re(\b(?:(?:(?:6221(?:2[6-9]|[3-9][0-9])\d{2}(?:,\d{4}){2})|(?:6221\s(?:2[6-9]|[3-9][0-9])\d{2}(?:\s\d{4}){2})|(?:6221\.(?:2[6-9]|[3-9][0-9])\d{2}(?:\.\d{4}){2})|(?:6221-(?:2[6-9]|[3-9][0-9])\d{2}(?:-\d{4}){2}))|(?:(?:6229(?:[01][0-9]|2[0-5])\d{2}(?:,\d{4}){2})|(?:6229\s(?:[01][0-9]|2[0-5])\d{2}(?:\s\d{4}){2})|(?:6229\.(?:[01][0-9]|2[0-5])\d{2}(?:\.\d{4}){2})|(?:6229-(?:[01][0-9]|2[0-5])\d{2}(?:-\d{4}){2}))|(?:(?:6011|65\d{2}|64[4-9]\d|622[2-8])(?:(?:\s\d{4}){3}|(?:\.\d{4}){3}|(?:-\d{4}){3}|(?:,\d{4}){3})))\b)re",
     {kSensitiveData, "discover_credit_card"},
     "Discover card numbers in four groups of four digits, e.g. 6011 0000 0000 0004."},
    {"Discover Card Scanner (2x8 digits)", "O9ZIqpX4xYqbEL603mHCeA",
     R"re(\b(?:6221(?:2[6-9]|[3-9][0-9])\d{2}(?:,\d{8}|\s\d{8}|-\d{8}|\.\d{8})|6229(?:[01][0-9]|2[0-5])\d{2}(?:,\d{8}|\s\d{8}|-\d{8}|\.\d{8})|(?:6011|65\d{2}|64[4-9]\d|622[2-8])\d{4}(?:,\d{8}|\s\d{8}|-\d{8}|\.\d{8}))\b)re",
     {kSensitiveData, "discover_credit_card"},
     "Discover card numbers in two groups of eight digits, e.g. 60110000-00000004."},
    {"Discover Card Scanner (1x16 digits)", "qcUkGsfIZhQtmlmpUzsbgg",
     R"re(\b(?:6221(?:2[6-9]|[3-9][0-9])\d{10}|6229(?:[01][0-9]|2[0-5])\d{10}|(?:6011|65\d{2}|64[4-9]\d|622[2-8])\d{12})\b)re",
     {kSensitiveData, "discover_credit_card"},
     "Discover card numbers as one run of 16 digits, e.g. 6011000000000004."},
    {"American Express Card Scanner (4+6+5 digits)", "9-7_sN5e2KI3WIWO9DuOXQ",
     R"re(\b3[47]\d{2}(?:(?:\s\d{6}\s\d{5})|(?:\.\d{6}\.\d{5})|(?:-\d{6}-\d{5})|(?:,\d{6},\d{5}))\b)re",
     {kSensitiveData, "american_express_credit_card"},
     "American Express numbers in groups of 4, 6 and 5 digits, e.g. 3782 822463 10005."},
    {"American Express Card Scanner (4+4+4+3 digits)", "qXAwDdxU5PU2ZpyxkaOwDQ",
     R"re(\b3[47]\d{2}(?:(?:\s\d{4}\s\d{4}\s\d{3})|(?:,\d{4},\d{4},\d{3})|(?:-\d{4}-\d{4}-\d{3})|(?:\.\d{4}\.\d{4}\.\d{3}))\b)re",
     {kSensitiveData, "american_express_credit_card"},
     "American Express numbers in groups of 4, 4, 4 and 3 digits, e.g. 3782-8224-6310-005."},
    {"American Express Card Scanner (8+7 digits)", "owF8_Ycq9f550hc_II7O1A",
     R"re(\b3[47]\d{6}(?:(?:\s\d{7})|(?:,\d{7})|(?:-\d{7})|(?:\.\d{7}))\b)re",
     {kSensitiveData, "american_express_credit_card"},
     "American Express numbers in groups of 8 and 7 digits, e.g. 37828224 6310005."},
    {"American Express Card Scanner (1x15 digits)", "b7WcMM3Wxlt0cnP5rvpxQw",
     R"re(\b3[47]\d{13}\b)re",
     {kSensitiveData, "american_express_credit_card"},
     "American Express numbers as one run of 15 digits, e.g. 378282246310005."},
    {"Diners Card Scanner (4+6+4 digits)", "jVajOwNCHDr7MRrixRiMLQ",
     R"re(\b(?:30[0-59]\d|3[689]\d{2})(?:(?:\s\d{6}\s\d{4})|(?:\.\d{6}\.\d{4})|(?:-\d{6}-\d{4})|(?:,\d{6},\d{4}))\b)re",
     {kSensitiveData, "diners_credit_card"},
     "Diners Club numbers in groups of 4, 6 and 4 digits, e.g. 3056 930902 5904."},
    {"Diners Card Scanner (4+4+4+2 digits)", "4tr9fqfdoEUPF4BKb9LfJw",
     R"re(\b(?:30[0-59]\d|3[689]\d{2})(?:(?:\s\d{4}\s\d{4}\s\d{2})|(?:,\d{4},\d{4},\d{2})|(?:-\d{4}-\d{4}-\d{2})|(?:\.\d{4}\.\d{4}\.\d{2}))\b)re",
     {kSensitiveData, "diners_credit_card"},
     "Diners Club numbers in groups of 4, 4, 4 and 2 digits, e.g. 3056.9309.0259.04."},
    {"Diners Card Scanner (8+6 digits)", "W7_rTxfbFLexa1Gqje47jg",
     R"re(\b(?:30[0-59]\d{5}|3[689]\d{6})(?:(?:\s\d{6})|(?:,\d{6})|(?:-\d{6})|(?:\.\d{6}))\b)re",
     {kSensitiveData, "diners_credit_card"},
     "Diners Club numbers in groups of 8 and 6 digits, e.g. 30569309 025904."},
    {"Diners Card Scanner (1x14 digits)", "2Mw1ODGbGoI5JB-nGfiV1w",
     R"re((?:30[0-59]\d|3[689]\d{2})(?:\d{10}))re",
     {kSensitiveData, "diners_credit_card"},
     "Diners Club numbers as a run of 14 digits, also inside longer runs, e.g. 30569309025904."},
    {"JCB Card Scanner (4x4 digits)", "UFmgZojWzEgnOv4rQRLsmg",
     R"re(\b35(?:2[89]|[3-9][0-9])(?:(?:\s\d{4}){3}|(?:\.\d{4}){3}|(?:-\d{4}){3}|(?:,\d{4}){3})\b)re",
     {kSensitiveData, "jcb_credit_card"},
     "JCB card numbers in four groups of four digits, e.g. 3530 1113 3330 0000."},
    {"JCB Card Scanner (2x8 digits)", "AjZv96fDi6Z5W_VwVT1yNA",
     R"re(\b35(?:2[89]|[3-9][0-9])\d{4}(?:(?:,\d{8})|(?:-\d{8})|(?:\s\d{8})|(?:\.\d{8}))\b)re",
     {kSensitiveData, "jcb_credit_card"},
     "JCB card numbers in two groups of eight digits, e.g. 35301113,33300000."},
    {"JCB Card Scanner (1x16 digits)", "Lma5MPTL-8tFEXXvdkHkAA",
     R"re(\b35(?:2[89]|[3-9][0-9])(?:\d{12})\b)re",
     {kSensitiveData, "jcb_credit_card"},
     "JCB card numbers as one run of 16 digits, e.g. 3530111333300000."},
    {"Maestro Card Scanner (4x4 digits)", "miQn5E6hXh6fnIe-mdR-hA",
     R"re(\b(?:5[06-9]\d{2}|6\d{3})(?:(?:\s\d{4}){3}|(?:\.\d{4}){3}|(?:-\d{4}){3}|(?:,\d{4}){3})\b)re",
     {kSensitiveData, "maestro_card"},
     "Maestro card numbers in four groups of four digits, e.g. 6759 6498 2643 8453."},
    {"Maestro Card Scanner (2x8 digits)", "-sYAc0O5mZygaPO7M6WYCw",
     R"re(\b(?:5[06-9]\d{6}|6\d{7})(?:\s\d{8}|\.\d{8}|-\d{8}|,\d{8})\b)re",
     {kSensitiveData, "maestro_card"},
     "Maestro card numbers in two groups of eight digits, e.g. 67596498 26438453."},
    {"Maestro Card Scanner (1x16 digits)", "DGOeulLy6QYu9H5wG3Q3rw",
     R"re(\b(?:5[06-9]\d{2}|6\d{3})(?:\d{12})\b)re",
     {kSensitiveData, "maestro_card"},
     "Maestro card numbers as one run of 16 digits, e.g. 6759649826438453."},
    // 24: e-mail address.
    {"Standard Email Address Scanner", "W1rwo_NKyH98YTS6D0c6lQ",
     R"re(\b[\w!#$%&'*+/=?^`{|}~-]+(?:\.[\w!#$%&'*+/=?^`{|}~-]+)*@(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,6}\b)re",
     {kSensitiveData, "email_address"},
     "E-mail addresses, e.g. jane.doe@example.com."},
    {"Standard Iban Code Scanner", "T-2rAGaFv9pe6maxek2_VQ",
     R"re(\b(?:NO\d{2}(?:[ -]?\d{4}){2}[ -]?\d{3}|BE\d{2}(?:[ -]?\d{4}){3}|(?:DK|FO|FI|GL|SD)\d{2}(?:[ -]?\d{4}){3}[ -]?\d{2}|NL\d{2}[ -]?[A-Z]{4}(?:[ -]?\d{4}){2}[ -]?\d{2}|MK\d{2}[ -]?\d{3}[A-Z0-9](?:[ -]?[A-Z0-9]{4}){2}[ -]?[A-Z0-9]\d{2}|SI\d{17}|(?:AT|BA|EE|LT|XK)\d{18}|(?:LU|KZ|EE|LT)\d{5}[A-Z0-9]{13}|LV\d{2}[A-Z]{4}[A-Z0-9]{13}|(?:LI|CH)\d{2}[ -]?\d{4}[ -]?\d[A-Z0-9]{3}(?:[ -]?[A-Z0-9]{4}){2}[ -]?[A-Z0-9]|HR\d{2}(?:[ -]?\d{4}){4}[ -]?\d|GE\d{2}[ -]?[A-Z0-9]{2}\d{2}\d{14}|VA\d{20}|BG\d{2}[A-Z]{4}\d{6}[A-Z0-9]{8}|BH\d{2}[A-Z]{4}[A-Z0-9]{14}|GB\d{2}[A-Z]{4}(?:[ -]?\d{4}){3}[ -]?\d{2}|IE\d{2}[ -]?[A-Z0-9]{4}(?:[ -]?\d{4}){3}[ -]?\d{2}|(?:CR|DE|ME|RS)\d{2}(?:[ -]?\d{4}){4}[ -]?\d{2}|(?:AE|TL|IL)\d{2}(?:[ -]?\d{4}){4}[ -]?\d{3}|GI\d{2}[ -]?[A-Z]{4}(?:[ -]?[A-Z0-9]{4}){3}[ -]?[A-Z0-9]{3}|IQ\d{2}[ -]?[A-Z]{4}(?:[ -]?\d{4}){3}[ -]?\d{3}|MD\d{2}(?:[ -]?[A-Z0-9]{4}){5}|SA\d{2}[ -]?\d{2}[A-Z0-9]{2}(?:[ -]?[A-Z0-9]{4}){4}|RO\d{2}[ -]?[A-Z]{4}(?:[ -]?[A-Z0-9]{4}){4}|(?:PK|VG)\d{2}[ -]?[A-Z0-9]{4}(?:[ -]?\d{4}){4}|AD\d{2}(?:[ -]?\d{4}){2}(?:[ -]?[A-Z0-9]{4}){3}|(?:CZ|SK|ES|SE|TN)\d{2}(?:[ -]?\d{4}){5}|(?:LY|PT|ST)\d{2}(?:[ -]?\d{4}){5}[ -]?\d|TR\d{2}[ -]?\d{4}[ -]?\d[A-Z0-9]{3}(?:[ -]?[A-Z0-9]{4}){3}[ -]?[A-Z0-9]{2}|IS\d{2}(?:[ -]?\d{4}){5}[ -]?\d{2}|(?:IT|SM)\d{2}[ -]?[A-Z]\d{3}[ -]?\d{4}[ -]?\d{3}[A-Z0-9](?:[ -]?[A-Z0-9]{4}){2}[ -]?[A-Z0-9]{3}|GR\d{2}[ -]?\d{4}[ -]?\d{3}[A-Z0-9](?:[ -]?[A-Z0-9]{4}){3}[A-Z0-9]{3}|(?:FR|MC)\d{2}(?:[ -]?\d{4}){2}[ -]?\d{2}[A-Z0-9]{2}(?:[ -]?[A-Z0-9]{4}){2}[ -]?[A-Z0-9]\d{2}|MR\d{2}(?:[ -]?\d{4}){5}[ -]?\d{3}|(?:SV|DO)\d{2}[ -]?[A-Z]{4}(?:[ -]?\d{4}){5}|BY\d{2}[ -]?[A-Z]{4}[ -]?\d{4}(?:[ -]?[A-Z0-9]{4}){4}|GT\d{2}(?:[ -]?[A-Z0-9]{4}){6}|AZ\d{2}[ -]?[A-Z0-9]{4}(?:[ -]?\d{5}){4}|LB\d{2}[ -]?\d{4}(?:[ -]?[A-Z0-9]{5}){4}|(?:AL|CY)\d{2}(?:[ -]?\d{4}){2}(?:[ -]?[A-Z0-9]{4}){4}|(?:HU|PL)\d{2}(?:[ -]?\d{4}){6}|QA\d{2}[ -]?[A-Z]{4}(?:[ -]?[A-Z0-9]{4}){5}[ -]?[A-Z0-9]|PS\d{2}[ -]?[A-Z0-9]{4}(?:[ -]?\d{4}){5}[ -]?\d|UA\d{2}[ -]?\d{4}[ -]?\d{2}[A-Z0-9]{2}(?:[ -]?[A-Z0-9]{4}){4}[ -]?[A-Z0-9]|BR\d{2}(?:[ -]?\d{4}){5}[ -]?\d{3}[A-Z0-9][ -]?[A-Z0-9]|EG\d{2}(?:[ -]?\d{4}){6}\d|MU\d{2}[ -]?[A-Z]{4}(?:[ -]?\d{4}){4}\d{3}[A-Z][ -]?[A-Z]{2}|(?:KW|JO)\d{2}[ -]?[A-Z]{4}(?:[ -]?[A-Z0-9]{4}){5}[ -]?[A-Z0-9]{2}|MT\d{2}[ -]?[A-Z]{4}[ -]?\d{4}[ -]?\d[A-Z0-9]{3}(?:[ -]?[A-Z0-9]{3}){4}[ -]?[A-Z0-9]{3}|SC\d{2}[ -]?[A-Z]{4}(?:[ -]?\d{4}){5}[ -]?[A-Z]{3}|LC\d{2}[ -]?[A-Z]{4}(?:[ -]?[A-Z0-9]{4}){6})\b)re",
     {kSensitiveData, "iban_code"},
     "International bank account numbers of the listed countries, with or without grouping, e.g. GB82 WEST 1234 5698 7654 32."},
    {"Standard Mac Address Scanner", "rCw_yBieURECUjPK7N4zOA",
     R"re(\b(?:[0-9A-Fa-f]{2}[:-]){5}(?:[0-9A-Fa-f]{2})\b)re",
     {kSensitiveData, "mac_address"},
     "Hardware (MAC) addresses, e.g. 00:1A:2B:3C:4D:5E or 00-1a-2b-3c-4d-5e."},
    // 27: AWS access key ids: AKIA (long-term user key), ASIA (temporary STS key), AGPA/AIDA/AROA/AIPA/ANPA/ANVA (group, user, role, instance profile, managed policy and version ids), A3T plus one character (older key form).
    {"AWS Access Key ID Scanner", "dhR3UqfEPrHZB5PViW1tEQ",
     R"re((AKIA|AGPA|AIDA|AROA|AIPA|ANPA|ANVA|ASIA|A3T[A-Z0-9])[A-Z0-9]{16})re",
     {kSensitiveDataCategory, "credentials"},
     "AWS access key ids, e.g. AKIAIOSFODNN7EXAMPLE."},
    // 28: the key after its name as credential and environment files write it
    // (aws_secret_access_key = , AWS_SECRET_ACCESS_KEY=, SECRET=, "SecretAccessKey": "). A key
    // may begin or end with "/" or "+", so it is bounded by characters that cannot continue it
    // rather than by word boundaries.
    {"AWS Secret Access Key Scanner", "vJ1FKubW46WSepDQo7eVJA",
     R"re((aws|AWS|amazon|secret|SECRET|Secret).{0,24}(?<![A-Za-z0-9/+])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+]))re",
     {kSensitiveDataCategory, "credentials"},
     "AWS secret access keys near the words aws, AWS, amazon or secret, e.g. aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY."},
    // 29: Facebook user access token (Graph API Explorer form).
    {"Facebook Access Token Scanner", "8jGPmmaKQk1kICVZh-cPXw",
     R"re(EAACEdEose0cBA[0-9A-Za-z]+)re",
     {kSensitiveDataCategory, "credentials"},
     "Facebook access tokens, e.g. EAACEdEose0cBA followed by letters and digits."},
    // 30: Slack tokens: xoxb- bot, xoxa- app, xoxp- user, xoxr- refresh, xoxs- workspace.
    {"Slack Access Token Scanner", "JpclPfqMXmsw0XDmm_-ghA",
     R"re(xox[baprs]-([0-9a-zA-Z]{10,48})?)re",
     {kSensitiveDataCategory, "credentials"},
     "Slack API tokens, e.g. xoxb-1234567890-abcdef."},
    // 31: Stripe live-mode secret key.
    {"Stripe API Key Scanner", "zaknfroRlj4qDkTGsxYEwA",
     R"re(sk_live_[0-9a-zA-Z]{24})re",
     {kSensitiveDataCategory, "credentials"},
     "Stripe live secret keys, e.g. sk_live_ followed by 24 letters or digits."},
    // 32: Stripe live-mode restricted key.
    {"Stripe Restricted API Key Scanner", "GxDOXRMWKV6a5-hDLPfwZQ",
     R"re(rk_live_[0-9a-zA-Z]{24})re",
     {kSensitiveDataCategory, "credentials"},
     "Stripe live restricted keys, e.g. rk_live_ followed by 24 letters or digits."},
    // 33: Twilio API key SID.
    {"Twilio API Key Scanner", "1fYjY_eRXmez1QeBgVxBdA",
     R"re(\bSK[0-9a-fA-F]{32}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Twilio API key ids, e.g. SK followed by 32 hexadecimal digits."},
    // 34: Square personal access token.
    {"Square Access Token Scanner", "XIAAPjE2wKw0PRGGCcCm6Q",
     R"re(sq0atp-[0-9A-Za-z\-_]{22})re",
     {kSensitiveDataCategory, "credentials"},
     "Square access tokens, e.g. sq0atp- followed by 22 characters."},
    // 35: Square OAuth application secret.
    {"Square OAuth Secret Scanner", "Y6MWilhikVlLhhuFxiI_dQ",
     R"re(sq0csp-[0-9A-Za-z\-_]{43})re",
     {kSensitiveDataCategory, "credentials"},
     "Square OAuth secrets, e.g. sq0csp- followed by 43 characters."},
    // 36: Google Cloud API key.
    {"Google API Key Scanner", "wRbaVjyC8WmTnf58tmLtCg",
     R"re(\bAIza[0-9A-Za-z\-_]{35}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Google API keys, e.g. AIza followed by 35 characters."},
    // 37: Google OAuth 2.0 access token.
    {"Google OAuth Access Token Scanner", "czVKI93-D_nNHyXT7xCGMQ",
     R"re(\bya29\.[0-9A-Za-z\-_]+\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Google OAuth access tokens, e.g. ya29.a0AfH6SM..."},
    // 38: PEM block of a PKCS#1 RSA private key.
    {"RSA Private Key Scanner", "WghAyql-B62l_sVlbFnPEg",
     R"re(-----BEGIN RSA PRIVATE KEY-----)re",
     {kSensitiveDataCategory, "credentials"},
     "RSA private key blocks, e.g. -----BEGIN RSA PRIVATE KEY-----."},
    // 39: SendGrid API key.
    {"Send Grid API Token Scanner", "41-4nwOtSJIPjSJHpnQYDA",
     R"re(SG\.[0-9A-Za-z]{22}\.[0-9A-Za-z]{43})re",
     {kSensitiveDataCategory, "credentials"},
     "SendGrid API keys, e.g. SG.<22 characters>.<43 characters>."},
    {"Heroku API Key Scanner", "DKTouO6UEngYU4ESKaLrgg",
     R"re([h|H][e|E][r|R][o|O][k|K][u|U].{0,29}[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})re",
     {kSensitiveDataCategory, "credentials"},
     "Heroku API keys: the word heroku followed by a UUID, e.g. HEROKU_API_KEY=01234567-89ab-cdef-0123-456789abcdef."},
    // 41: OpenSSH, SSH2 (RFC 4716 encrypted), DSA and EC private key blocks.
    {"SSH Key Scanner", "f9nX94lHHFgdi3KGwytfTA",
     R"re(-----BEGIN (?:OPENSSH|SSH2 ENCRYPTED|DSA|EC) PRIVATE KEY-----)re",
     {kSensitiveDataCategory, "credentials"},
     "SSH private key blocks, e.g. -----BEGIN OPENSSH PRIVATE KEY-----."},
    // 42: OpenPGP ASCII armour header of a private (secret) key block.
    {"PGP Private Key Scanner", "uR6SrqRpWSHgk0lOH0vQMA",
     R"re(BEGIN PGP PRIVATE KEY BLOCK)re",
     {kSensitiveDataCategory, "credentials"},
     "PGP private key blocks, e.g. -----BEGIN PGP PRIVATE KEY BLOCK-----."},
    // 43: PayPal Braintree production access token.
    {"Paypal Braintree Access Token Scanner", "WqziykbuVJqKRoAwt2JxLA",
     R"re(access_token\$production\$[0-9a-z]{16}\$[0-9a-f]{32})re",
     {kSensitiveDataCategory, "credentials"},
     "Braintree production access tokens, e.g. access_token$production$<16>$<32 hex>."},
    // 44: Dynatrace API token.
    {"Dynatrace Token Scanner", "2z5tjCPGfDzTGDWseQZ5hg",
     R"re(dt0[a-zA-Z][0-9]{2}\.[A-Z0-9]{24}\.[A-Z0-9]{64})re",
     {kSensitiveDataCategory, "credentials"},
     "Dynatrace tokens, e.g. dt0c01.<24>.<64>."},
    // 45: GitLab personal access token.
    {"Gitlab Token Scanner", "i1-0M5turw9gRJy7M4VIcg",
     R"re(glpat-[\w-]{20})re",
     {kSensitiveDataCategory, "credentials"},
     "GitLab personal access tokens, e.g. glpat- followed by 20 characters."},
    // 46: Instagram Basic Display user access token.
    {"Instagram Token Scanner", "E-_wF7pKfU9ORZxX4UlY2w",
     R"re((?i)\b(IGQVJ|instagram).*?[a-z0-9]{100,250}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Instagram access tokens, e.g. IGQVJ followed by a long run of letters and digits."},
    {"JSON Web Token Scanner", "nIJyQfC1SdnLuGoZ9sHgiQ",
     R"re(\bey[I-L][\w=-]+\.ey[I-L][\w=-]+(\.[\w.+/=-]+)?\b)re",
     {kSensitiveDataCategory, "credentials"},
     "JSON Web Tokens, e.g. eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.signature."},
    {"Mailchimp API Key Scanner", "9UXvIn_jL5th4pD_90N4fA",
     R"re([0-9a-f]{32}-us[0-9]{1,2})re",
     {kSensitiveDataCategory, "credentials"},
     "Mailchimp API keys, e.g. 32 hexadecimal digits followed by -us6."},
    // 49: Mailgun private API key.
    {"Mailgun API Key Scanner", "9E2_nxzce-JhmCFM8RCUlw",
     R"re(key-[0-9a-zA-Z]{32})re",
     {kSensitiveDataCategory, "credentials"},
     "Mailgun API keys, e.g. key- followed by 32 letters or digits."},
    // 50: Okta API token in its SSWS authorization header.
    {"Okta API Token Scanner", "K79TWfm7DKlq9W9xYdNB_g",
     R"re(SSWS 00[0-9A-Za-z\-_]{40})re",
     {kSensitiveDataCategory, "credentials"},
     "Okta API tokens in an authorization header, e.g. SSWS 00 followed by 40 characters."},
    // 51: Amazon MWS auth token.
    {"Amazon Marketplace Web Services Auth Token Scanner", "ZCCHKoMYmvgPd1jt5fHyvw",
     R"re(amzn\.mws\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Amazon MWS auth tokens, e.g. amzn.mws.<uuid>."},
    {"Azure Personal Access Token Scanner", "y98Rh4vKlswJG2g7Yd4YQQ",
     R"re(((?i)azure)[\s\S]{0,16}[a-z0-9]{52}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Azure DevOps personal access tokens near the word azure, e.g. AZURE_PAT=<52 lower-case letters or digits>."},
    // 53: Azure SQL server host names: public cloud, US government, China and Germany clouds.
    {"Azure SQL Connection String Scanner", "a-gCKrR0SCG4LFMuo_RlXQ",
     R"re((?i)[a-z][a-z0-9-]+\.database(?:\.secure)?\.(?:windows\.net|usgovcloudapi\.net|chinacloudapi\.cn|cloudapi\.de))re",
     {kSensitiveDataCategory, "credentials"},
     "Azure SQL server host names, e.g. myserver.database.windows.net."},
    {"Azure Subscription Key Scanner", "wAoB4p50ZgJpYfyPyidcFw",
     R"re(((?i)(subscription|authoring|programmatic))[\s\S]{0,30}[\W][a-z0-9]{32}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Azure subscription keys near the words subscription, authoring or programmatic, e.g. Subscription-Key: <32 characters>."},
    {"Bearer Token Scanner", "cVV_N91pA89oBH0l-343Kw",
     R"re((?i)bearer [-a-z0-9._~+/]{4,})re",
     {kSensitiveDataCategory, "credentials"},
     "Bearer tokens in authorization headers, e.g. Authorization: Bearer abc.def."},
    // 56: Checkout.com secret keys: sk_ and sk_sbox_ (current), sk_ and sk_test_ with a UUID (previous).
    {"Checkout Secret Scanner", "yyekZQyTMdGwHrbonlCoog",
     R"re(\bsk_(((sbox_)?[a-z0-9]{27})|((test_)?[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}))\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Checkout.com secret keys, e.g. sk_sbox_ followed by 27 characters."},
    // 57: Databricks personal access token.
    {"Databricks Personal Access Token Scanner", "2-nMnmvxtQ7C0yzOGKFl0g",
     R"re(\bdapi[a-h0-9]{32}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Databricks personal access tokens, e.g. dapi followed by 32 characters."},
    // 58: Docker Swarm join token.
    {"Docker Swarm Join Token Scanner", "_V0fK4x-UiWddBk0PIpK_w",
     R"re(\bSWMTKN-1-[\w-]{76}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Docker Swarm join tokens, e.g. SWMTKN-1-<76 characters>."},
    // 59: Docker Swarm unlock key.
    {"Docker Swarm Unlock Key Scanner", "W2tO8imfu302UrgHKlALAQ",
     R"re(\bSWMKEY-1-[\w+/]{43}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Docker Swarm unlock keys, e.g. SWMKEY-1-<43 characters>."},
    // 60: GitHub tokens: ghp_ personal, gho_ OAuth, ghu_ user-to-server, ghs_ server-to-server.
    {"Github Access Token Scanner", "UpaHWnnuWHf6jOBAiiiUUQ",
     R"re(\bgh[pous]_[0-9a-zA-Z]{36}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "GitHub access tokens, e.g. ghp_ followed by 36 letters or digits."},
    // 61: GitHub refresh token.
    {"Github Refresh Token Scanner", "gQoUJ2gTXwl4cQPcLPADiA",
     R"re(\bghr_[0-9a-zA-Z]{76}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "GitHub refresh tokens, e.g. ghr_ followed by 76 letters or digits."},
    // 62: web address.
    {"HTTP(S) URL Scanner", "c_iCk9paIBPaWcuLSX2THg",
     R"re(https?://(?:www\.)?[-a-zA-Z0-9@:%._+~#=]{1,256}\.[a-zA-Z0-9()]{1,6}\b[-a-zA-Z0-9()@:%_+.~#?&/=]*)re",
     {kSensitiveDataCategory, "url"},
     "Web addresses, e.g. https://www.example.com/path?query=1."},
    // 63: IPv4 address.
    {"IPv4 Address Scanner", "FUo28Fc7sw4br_vk-gBCvA",
     R"re(\b(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\b)re",
     {kSensitiveDataCategory, "ip_address"},
     "IPv4 addresses, e.g. 192.168.0.1."},
    // 64: IPv6 address.
    {"IPv6 Address Scanner", "A18Djhd3Zfq_o2NJkartzw",
     R"re((?:(?:[0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}|(?:[0-9a-fA-F]{1,4}:){1,7}:|(?:[0-9a-fA-F]{1,4}:){1,6}:[0-9a-fA-F]{1,4}|(?:[0-9a-fA-F]{1,4}:){1,5}(?::[0-9a-fA-F]{1,4}){1,2}|(?:[0-9a-fA-F]{1,4}:){1,4}(?::[0-9a-fA-F]{1,4}){1,3}|(?:[0-9a-fA-F]{1,4}:){1,3}(?::[0-9a-fA-F]{1,4}){1,4}|(?:[0-9a-fA-F]{1,4}:){1,2}(?::[0-9a-fA-F]{1,4}){1,5}|[0-9a-fA-F]{1,4}:(?::[0-9a-fA-F]{1,4}){1,6}|:(?:(?::[0-9a-fA-F]{1,4}){1,7}|:)|fe80:(?::[0-9a-fA-F]{0,4}){0,4}%[0-9a-zA-Z]+|::(?:ffff(?::0{1,4})?:)?(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])|(?:[0-9a-fA-F]{1,4}:){1,4}:(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])))re",
     {kSensitiveDataCategory, "ip_address"},
     "IPv6 addresses, e.g. 2001:db8::1, fe80::1%eth0 or ::ffff:192.0.2.1."},
    {"JIRA API Token Scanner", "85ItUmAGlPV41WnxpvJmPw",
     R"re((jira|JIRA|Jira).{0,24}[a-zA-Z0-9]{20}[A-Z0-9]{4}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Jira API tokens near the word jira, e.g. JIRA_TOKEN=<24 characters>."},
    {"LinkedIn Secret Scanner", "M61ZWXG4CsyazjmMkm1vEA",
     R"re((?i)linkedin(.{0,20})?[:='"][0-9a-z]{16}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "LinkedIn secrets near the word linkedin, e.g. linkedin_secret='<16 characters>'."},
    // 67: Shopify access tokens: shpat_ admin API, shpca_ custom app, shppa_ private app.
    {"Shopify Access Token Scanner", "uWsB30ThO_nft0wQNc8yCw",
     R"re(\b(?:shpat|shpca|shppa)_[0-9a-fA-F]{32}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Shopify access tokens, e.g. shpat_ followed by 32 hexadecimal digits."},
    // 68: Shopify shared secret.
    {"Shopify Shared Secret Scanner", "cMECikltUQ1Bre4mCZEmbQ",
     R"re(\bshpss_[0-9a-fA-F]{32}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Shopify shared secrets, e.g. shpss_ followed by 32 hexadecimal digits."},
    // 69: Slack incoming-webhook path: team id T..., hook id B..., secret.
    {"Slack Webhook Secret Scanner", "dsSlm0taJEu8_PebCtCU9A",
     R"re(\bT[a-zA-Z0-9_]{8}/B[a-zA-Z0-9_]{8}/[a-zA-Z0-9_]{24}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Slack webhook secrets, e.g. T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX."},
    {"Twitter Secret Scanner", "M4B_3mrS3UK7M7rL5Kt5yg",
     R"re((?i)twitter(.{0,20})?[:='"][0-9a-z]{35,}\b)re",
     {kSensitiveDataCategory, "credentials"},
     "Twitter secrets near the word twitter, e.g. twitter_secret=\"<35 or more characters>\"."},
};
// clang-format on

std::string compile_error_text(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return fmt::format("error {}", code);
  return reinterpret_cast<const char*>(buffer);
}

// Compiles one expression as bytes, the way the table checks each entry on its own.
Result<void> check_compiles(const Pattern& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.expression.data()),
                                   pattern.expression.size(), 0, &error, &offset, nullptr);
  if (code == nullptr) {
    return trellune_shared::make_error(
        fmt::format("pattern \"{}\" does not compile at offset {}: {}", pattern.name, offset,
                    compile_error_text(error)));
  }
  pcre2_code_free(code);
  return {};
}

}  // namespace

std::span<const Pattern> pattern_definitions() {
  return kDefinitions;
}

Result<PatternMap> build_pattern_table(std::span<const Pattern> definitions) {
  PatternMap table;
  for (const Pattern& pattern : definitions) {
    if (auto compiled = check_compiles(pattern); !compiled) {
      return trellune_shared::make_error("Failed to build the secret pattern table: " +
                                         compiled.error_message());
    }
    table.insert_or_assign(pattern.name, pattern);
  }
  return table;
}

Result<const PatternMap*> SECRET_PATTERNS() {
  static const Result<PatternMap> table = build_pattern_table(kDefinitions);
  if (!table) return table.error();
  return &table.value();
}

bool takes_part_in_secret_expression(std::string_view name) {
  for (std::string_view excluded : kExcluded) {
    if (name == excluded) return false;
  }
  return true;
}

bool is_credential(const Pattern& pattern) {
  return pattern.tag.value == "credentials";
}

std::string secret_expression_text(const PatternMap& table, Entries entries) {
  std::string text;
  for (const auto& [name, pattern] : table) {
    if (!takes_part_in_secret_expression(name)) continue;
    if (entries == Entries::Credentials && !is_credential(pattern)) continue;
    if (!text.empty()) text += '|';
    text += '(';
    text += pattern.expression;
    text += ')';
  }
  return text;
}

}  // namespace pty_host::patterns
