/*
 * Turns free text into a normalized web address. It pre-checks the raw text, then parses it into
 * one libcurl CURLU handle, which the Url pointer owns. The host is rewritten to its IDNA ASCII
 * form with libidn2 and the fragment is percent-encoded in place. Finally the whole URL is read
 * back and rejected unless every byte is printable ASCII. The order matters: the host and fragment
 * must be rewritten on the handle before the full URL is read back.
 */
#include "sharing-tabs/tab_window/web_url.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <memory>

namespace sharing_tabs::tab_window {
namespace {

using trellune_shared::make_error;

// Lets unique_ptr release the handle with curl_url_cleanup on every return path of parse_web_url.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Owns one string handed out by curl_url_get, so it is released through curl_free however the
// caller returns.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

// "http://" or "https://" followed by something other than the path: the library alone would
// also take "http:/path" and "http:///path" as addresses of a host "path".
bool has_authority(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ignoring_case(text, scheme)) continue;
    const std::string_view rest = text.substr(scheme.size());
    return !rest.empty() && rest.find_first_of("/?#") != 0;
  }
  return false;
}

bool is_ascii(std::string_view text) {
  // A set high bit marks a byte of a multi-byte UTF-8 sequence, so one such byte sends the host
  // through IDNA.
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

bool printable_ascii(std::string_view text) {
  // Rejects space, controls and DEL; bytes of 0x80 and above also fail, whether char is signed
  // (negative, not above 0x20) or unsigned (not below 0x7F).
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// A part that is absent, such as a missing fragment, comes back as an error carrying libcurl's
// message.
trellune_shared::Result<std::string> part(CURLU* url, CURLUPart which) {
  CurlText value;
  if (CURLUcode code = curl_url_get(url, which, &value.text, 0); code != CURLUE_OK)
    return make_error(curl_url_strerror(code));
  return std::string(value.text);
}

// An international host becomes its ASCII form, as a browser would look it up.
trellune_shared::Result<void> host_to_ascii(CURLU* url) {
  auto host = part(url, CURLUPART_HOST);
  if (!host) return host.error();
  // ASCII hosts keep libcurl's own reading; only a host with non-ASCII bytes is converted.
  if (is_ascii(*host)) return trellune_shared::ok();
  uint8_t* ascii = nullptr;
  const int code = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host->c_str()), &ascii,
                                  IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // Ownership is taken before the result code is checked, so whatever libidn2 returned is freed on
  // the error path too.
  std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(ascii, &idn2_free);
  if (code != IDN2_OK) return make_error(std::string("invalid host: ") + idn2_strerror(code));
  if (CURLUcode set = curl_url_set(url, CURLUPART_HOST, reinterpret_cast<const char*>(ascii), 0);
      set != CURLUE_OK)
    return make_error(curl_url_strerror(set));
  return trellune_shared::ok();
}

// The library encodes the path and the query as it parses, but keeps the fragment as given.
trellune_shared::Result<void> encode_fragment(CURLU* url) {
  CurlText fragment;
  // Any failure to read the fragment, not only its absence, counts as having none and leaves the
  // URL unchanged.
  if (curl_url_get(url, CURLUPART_FRAGMENT, &fragment.text, 0) != CURLUE_OK)
    return trellune_shared::ok();  // none
  if (CURLUcode set = curl_url_set(url, CURLUPART_FRAGMENT, fragment.text, CURLU_URLENCODE);
      set != CURLUE_OK)
    return make_error(curl_url_strerror(set));
  return trellune_shared::ok();
}

}  // namespace

trellune_shared::Result<std::string> parse_web_url(std::string_view text) {
  // input.c_str() below would end at the first NUL and silently drop the rest, so such text is
  // refused up front.
  if (text.find('\0') != std::string_view::npos) return make_error("invalid URL character");
  if (!has_authority(text)) return make_error("not an http or https address with a host");
  Url url(curl_url());
  if (!url) return make_error("out of memory");
  // libcurl takes a NUL-terminated string, which a string_view does not guarantee.
  const std::string input(text);
  // CURLU_ALLOW_SPACE lets spaces through the parse instead of failing it, and CURLU_URLENCODE
  // encodes them along with other characters of the path and query.
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, input.c_str(),
                                    CURLU_URLENCODE | CURLU_ALLOW_SPACE);
      code != CURLUE_OK)
    return make_error(curl_url_strerror(code));
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return scheme.error();
  // has_authority already required these schemes in the raw text; this repeats the check on
  // libcurl's own reading of the scheme.
  if (*scheme != "http" && *scheme != "https") return make_error("not a web address: " + *scheme);
  if (auto ascii = host_to_ascii(url.get()); !ascii) return ascii.error();
  if (auto encoded = encode_fragment(url.get()); !encoded) return encoded.error();
  auto whole = part(url.get(), CURLUPART_URL);
  if (!whole) return whole.error();
  // Last gate on the assembled text, so the caller gets either a fully printable ASCII address or
  // an error.
  if (!printable_ascii(*whole)) return make_error("invalid URL character");
  return whole;
}

}  // namespace sharing_tabs::tab_window
