/*
 * Turns searches, trending lists and id lookups into GIPHY requests and maps the JSON answers to
 * provider-neutral items. Search and trending share run_query, and it and get_by_id both go
 * through get, which checks for a key, adds it to the query and turns a failed status into an
 * error. The first step that fails ends the call with its error text. Paging works by offset: the
 * token handed out with one page is read back as the start of the next.
 */
#include "agents/external_api/giphy/giphy_provider.hpp"

#include <algorithm>
#include <vector>

#include "agents/models/text.hpp"
#include "base/ascii.hpp"
#include "json/reader.hpp"
#include "platform/build_settings.hpp"

namespace pel::agents {
namespace {

constexpr std::string_view kDecodeError = "error decoding response body";

// Request paths are appended with their own leading "/", so a base that kept its slash would give
// a double one.
std::string without_trailing_slash(std::string s) {
  while (s.ends_with('/')) s.pop_back();
  return s;
}

// Where the run of the body from `at` that spells the key ends, or npos. Each byte of the
// key may stand as itself, percent-encoded (either letter case) or, for a space, as "+", so the
// key's percent- and form-encoded forms (and any mix of them) match as well as the plain one.
std::size_t key_end(std::string_view body, std::size_t at, std::string_view key) {
  // Offsets in the body that spell the first i bytes of the key; a literal "%" and an encoded
  // byte can both fit at one place, so more than one offset may stay open.
  std::vector<std::size_t> open{at}, next;
  // Each round moves every open offset past one more byte of the key; an offset where no form of
  // that byte fits is dropped.
  for (const char k : key) {
    next.clear();
    for (const std::size_t p : open) {
      // Two offsets can arrive at the same end; keeping it once stops the list from filling with
      // repeats.
      const auto keep = [&](std::size_t end) {
        if (std::find(next.begin(), next.end(), end) == next.end()) next.push_back(end);
      };
      if (p < body.size() && body[p] == k) keep(p + 1);
      if (k == ' ' && p < body.size() && body[p] == '+') keep(p + 1);
      // Both hex digits must lie inside the body, so an escape cut off at its end never matches.
      if (p + 2 < body.size() && body[p] == '%') {
        const int hi = base::hex_digit_value(body[p + 1]);
        const int lo = base::hex_digit_value(body[p + 2]);
        // The cast brings the decoded value into the range of char, so bytes above 0x7F compare
        // equal to the key's even where char is signed.
        if (hi >= 0 && lo >= 0 && static_cast<char>(hi * 16 + lo) == k) keep(p + 3);
      }
    }
    if (next.empty()) return std::string_view::npos;
    open.swap(next);
  }
  // The longest spelling wins, so that none of its tail stays visible. For key "%2" and body
  // "%252" the ends 2 (plain) and 4 ("%25" read as "%") both fit, and 4 is taken.
  return *std::max_element(open.begin(), open.end());
}

// The body with every occurrence of the key masked, plain or URL-encoded, so an echoing server
// cannot leak it.
std::string mask_key(std::string_view body, std::string_view key) {
  // An empty key would match everywhere without using up a byte, and the loop below would never
  // advance.
  if (key.empty()) return std::string(body);
  std::string out;
  out.reserve(body.size());
  for (std::size_t at = 0; at < body.size();) {
    // Most bytes cannot start the key in any form; only the others are looked at closely.
    const char c = body[at];
    const bool may_start = c == key[0] || c == '%' || (c == '+' && key[0] == ' ');
    if (const std::size_t end = may_start ? key_end(body, at, key) : std::string_view::npos;
        end != std::string_view::npos) {
      out += "***";
      // A match covers at least one body byte for each key byte, so this moves forward; scanning
      // resumes after the masked run.
      at = end;
    } else {
      out += body[at++];
    }
  }
  return out;
}

}  // namespace

GiphyEndpoints GiphyEndpoints::from_build_settings() {
  const auto& s = platform::build_settings();
  // The timeout is not set here and keeps its member default of 15 seconds.
  return {.api_base = without_trailing_slash(s.giphy_api_base),
          .web_base = without_trailing_slash(s.giphy_web_base)};
}

GiphyProvider::GiphyProvider(std::optional<std::string> api_key, GiphyEndpoints endpoints,
                             std::shared_ptr<const platform::http::Client> client)
    : api_key_(std::move(api_key)), endpoints_(std::move(endpoints)), client_(std::move(client)) {}

// The constructor stores even a blank key, so having a value is not enough to count as configured.
bool GiphyProvider::is_configured() const { return api_key_ && !text::trim(*api_key_).empty(); }

// A blank key removes the stored one. Trimming serves only this test; other keys are kept as
// given.
void GiphyProvider::set_api_key(std::string key) {
  if (text::trim(key).empty()) {
    api_key_.reset();
  } else {
    api_key_ = std::move(key);
  }
}

ProviderResult<std::string> GiphyProvider::configured_key() const {
  if (!is_configured()) return std::unexpected(std::string(kGiphyMissingKey));
  return *api_key_;
}

ProviderResult<std::string> GiphyProvider::get(const std::string& url,
                                               platform::http::Pairs pairs) const {
  auto key = configured_key();
  if (!key) return std::unexpected(key.error());
  // The key is added here alone, so the callers' pairs never contain it.
  pairs.emplace_back("api_key", *key);
  auto response =
      client_->send({.url = url, .query = std::move(pairs), .timeout = endpoints_.timeout});
  if (!response) return std::unexpected(response.error().text);
  if (response->status < 200 || response->status > 299) {
    // The server's text becomes part of the message, hence the masking first.
    return std::unexpected("Giphy API error (" + platform::http::status_text(response->status) +
                           "): " + mask_key(response->body, *key));
  }
  // The body is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(response->body);
}

ProviderResult<ExternalSearchResult> GiphyProvider::run_query(const std::string& url,
                                                              platform::http::Pairs pairs,
                                                              std::string label) const {
  auto body = get(url, std::move(pairs));
  if (!body) return std::unexpected(body.error());
  auto decoded = json::from_text<giphy::GiphySearchResponse>(*body);
  // A body that does not decode gives this fixed text, with nothing of the body in it.
  if (!decoded) return std::unexpected(std::string(kDecodeError));
  ExternalSearchResult result;
  result.items.reserve(decoded->data.size());
  for (const auto& entry : decoded->data) {
    result.items.push_back(giphy::map_giphy_item(entry, "giphy", endpoints_.web_base));
  }
  result.query = std::move(label);
  result.provider = "giphy";
  // Without pagination the total and the token keep their defaults. With it, offset 25 and count
  // 25 give the token "50", which offset_from_token turns back into an offset.
  if (decoded->pagination) {
    result.total_count = decoded->pagination->total_count;
    // In 64 bits: offset and count near the 32-bit limit must not wrap to a small token.
    result.next_page_token = std::to_string(std::uint64_t{decoded->pagination->offset} +
                                            std::uint64_t{decoded->pagination->count});
  }
  return result;
}

ProviderResult<ExternalSearchResult> GiphyProvider::search(
    std::string_view query, std::optional<std::uint32_t> limit,
    const std::optional<std::string>& page_token, bool stickers) const {
  const std::string url =
      endpoints_.api_base + (stickers ? "/v1/stickers/search" : "/v1/gifs/search");
  return run_query(url,
                   {{"q", std::string(query)},
                    {"limit", std::to_string(giphy::page_size(limit))},
                    {"offset", std::to_string(giphy::offset_from_token(page_token))},
                    {"rating", "pg-13"}},
                   std::string(query));
}

ProviderResult<ExternalSearchResult> GiphyProvider::trending(
    std::optional<std::uint32_t> limit, const std::optional<std::string>& page_token,
    bool stickers) const {
  const std::string url =
      endpoints_.api_base + (stickers ? "/v1/stickers/trending" : "/v1/gifs/trending");
  return run_query(url,
                   {{"limit", std::to_string(giphy::page_size(limit))},
                    {"offset", std::to_string(giphy::offset_from_token(page_token))},
                    {"rating", "pg-13"}},
                   "trending");
}

ProviderResult<ExternalGifItem> GiphyProvider::get_by_id(std::string_view id) const {
  // There are no pairs to pass, since get adds the key itself.
  auto body = get(endpoints_.api_base + "/v1/gifs/" + std::string(id), {});
  if (!body) return std::unexpected(body.error());
  auto decoded = json::from_text<giphy::GiphyByIdResponse>(*body);
  if (!decoded) return std::unexpected(std::string(kDecodeError));
  // Here data is a single entry, where the search answer holds a list of them.
  return giphy::map_giphy_item(decoded->data, "giphy", endpoints_.web_base);
}

namespace giphy {

std::uint32_t page_size(std::optional<std::uint32_t> limit) {
  // A limit of 200 becomes 50, while 0 is passed on as 0.
  return limit ? std::min<std::uint32_t>(*limit, 50) : 25;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is rejected too; a second "+" fails the digit
  // test below.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps the 64-bit value far from overflow: "4294967295" passes and
    // "4294967296" does not.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t offset_from_token(const std::optional<std::string>& token) {
  if (!token) return 0;
  return parse_u32(*token).value_or(0);
}

ExternalGifItem map_giphy_item(const GiphyGifData& item, std::string_view provider,
                               std::string_view web_base) {
  ExternalGifItem out;
  // Points into the item's own image map, so nothing is copied before the choice is made; it stays
  // null when neither rendition exists.
  const GiphyImage* main = nullptr;
  if (auto it = item.images.find("original"); it != item.images.end()) {
    main = &it->second;
  } else if (auto d = item.images.find("downsized"); d != item.images.end()) {
    main = &d->second;
  }
  if (main != nullptr) {
    out.gif_url = main->url;
    // Sizes arrive as text; one that does not parse is left unset and the item is still returned.
    out.width = parse_u32(main->width);
    out.height = parse_u32(main->height);
  }
  // The order is the preference: the first rendition present wins, and without any of them the
  // preview keeps its default.
  for (const char* still :
       {"fixed_width_still", "downsized_still", "original_still", "preview_gif"}) {
    if (auto it = item.images.find(still); it != item.images.end()) {
      out.preview_url = it->second.url;
      break;
    }
  }
  out.title = text::trim(item.title).empty() ? "Untitled GIF" : item.title;
  // A blank page address is rebuilt from the slug, so web_base must not end in "/".
  out.source_url =
      text::trim(item.url).empty() ? std::string(web_base) + "/gifs/" + item.slug : item.url;
  out.external_id = item.id;
  out.provider = std::string(provider);
  return out;
}

}  // namespace giphy
}  // namespace pel::agents
