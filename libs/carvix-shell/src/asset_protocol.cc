// The app scheme's request handling over an AssetSource.
#include "carvix/shell/asset_protocol.h"

#include <array>
#include <cstring>

#include "carvix/base/text.h"

namespace carvix::shell {
namespace {

// Turns a URL of the app scheme into a response read from an AssetSource. serve_asset drives the
// work: asset_request_path cuts and decodes the URL, asset_key turns that path into a slash-led
// key, and the source is asked for the key and then for a short list of fallbacks. asset_mime_type
// then names the type, trusting the leading bytes of the content before the extension. Nothing is
// kept between calls; the only static data is constant tables.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is copied as it stands, so "%zz" stays "%zz" while "a%20b"
// becomes "a b". The result is raw bytes and may not be valid UTF-8, which is why the caller
// passes it through utf8_lossy.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Only s is upper-cased, so prefix must already be in upper case or nothing with letters will
// match.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_upper(s[i]) != prefix[i]) return false;
  return true;
}

bool is_html(std::string_view content) {
  std::size_t i = 0;
  while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' ||
                                content[i] == '\r' || content[i] == '\f'))
    ++i;
  std::string_view rest = content.substr(i);
  static constexpr std::array<std::string_view, 17> tags = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (std::string_view tag : tags) {
    if (!starts_with_nocase(rest, tag)) continue;
    // The tag must be followed by a space or '>', so "<divx" is no match and "<BODY>" is not taken
    // for "<B". Content that ends right after the tag name does not count either.
    if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
  }
  return false;
}

bool has_prefix(std::string_view content, std::string_view magic) {
  return content.size() >= magic.size() && content.substr(0, magic.size()) == magic;
}

// Signatures of common binary kinds; the first match gives the type.
std::string sniff(std::string_view c) {
  using namespace std::string_view_literals;
  if (has_prefix(c, "wOFF"sv) || has_prefix(c, "wOF2"sv)) return "application/font-woff";
  if (is_html(c)) return "text/html";
  struct Magic {
    std::string_view bytes;
    const char* type;
  };
  // The sv suffix keeps the full literal length; a plain C string would end at the first zero
  // byte, leaving the icon, sfnt and wasm signatures empty. The ELF literal is split because the E
  // would otherwise be read as another hex digit of \x7f.
  static const Magic table[] = {
      {"\x89PNG\r\n\x1a\n"sv, "image/png"},
      {"\xff\xd8\xff"sv, "image/jpeg"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
      {"BM"sv, "image/bmp"},
      {"\x00\x00\x01\x00"sv, "image/x-icon"},
      {"%PDF-"sv, "application/pdf"},
      {"PK\x03\x04"sv, "application/zip"},
      {"\x1f\x8b"sv, "application/gzip"},
      {"7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
      {"Rar!\x1a\x07"sv, "application/vnd.rar"},
      {"\x7f"
       "ELF"sv,
       "application/x-executable"},
      {"MZ"sv, "application/vnd.microsoft.portable-executable"},
      {"\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
      {"OTTO"sv, "application/font-sfnt"},
      {"ID3"sv, "audio/mpeg"},
      {"OggS"sv, "audio/ogg"},
      {"fLaC"sv, "audio/x-flac"},
      {"\x1a\x45\xdf\xa3"sv, "video/webm"},
      {"\x00\x61\x73\x6d"sv, "application/wasm"},
      {"<?xml"sv, "text/xml"},
      {"#!"sv, "text/x-shellscript"},
  };
  for (const Magic& m : table)
    if (has_prefix(c, m.bytes)) return m.type;
  // RIFF holds a four-byte size at offset 4 and its form name at offset 8, so twelve bytes are
  // needed before either name can be read. An unknown form falls through to the empty result.
  if (c.size() >= 12 && c.substr(0, 4) == "RIFF"sv) {
    if (c.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (c.substr(8, 4) == "WAVE"sv) return "audio/x-wav";
    if (c.substr(8, 4) == "AVI "sv) return "video/x-msvideo";
  }
  if (c.size() >= 12 && c.substr(4, 4) == "ftyp"sv) return "video/mp4";
  return {};
}

}  // namespace

std::string asset_request_path(std::string_view url, std::string_view base) {
  // The query and fragment are cut before decoding, so an encoded %3F or %23 stays part of the
  // path. With neither present, cut is npos and substr keeps the whole URL.
  std::size_t cut = url.find_first_of("?#");
  std::string_view rest = url.substr(0, cut);
  std::string_view path;
  if (rest.size() > base.size() && rest.substr(0, base.size()) == base) path = rest.substr(base.size());
  // One trailing slash goes here and one leading slash goes after decoding: "/assets/" gives
  // "assets", "//x" gives "/x", and "/" becomes empty and so "index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// Splits on both slash kinds and joins again with '/', dropping empty and "." segments:
// "assets//./a.js" gives "/assets/a.js". A ".." segment is kept as plain text, not resolved. A
// path with no usable segment gives "/".
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    // When the last segment ends at path.size(), this moves start one past it and ends the loop; a
    // trailing separator just yields one more empty segment.
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string asset_mime_type(std::string_view path, std::string_view content) {
  // An SVG often opens with "<?xml", which sniffing would report as text/xml, so for this suffix
  // the content is not consulted.
  if (!ends_with(path, ".svg")) {
    std::string sniffed = sniff(content);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  std::size_t dot = path.rfind('.');
  // Without a dot the whole path is compared as the extension, so "noextension" matches no row and
  // ends as text/html.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext;
    const char* type;
  };
  static constexpr Row table[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Row& row : table)
    if (row.ext == ext) return row.type;
  return "text/html";
}

AssetResponse serve_asset(const AssetSource& source, std::string_view url, std::string_view base,
                          std::string_view origin, std::string_view csp, const AssetLog& log) {
  const std::string path = asset_request_path(url, base);
  const std::string key = asset_key(path);
  auto note = [&](AssetLogLevel level, const std::string& text) {
    if (log) log(level, text);
  };
  // Tracks the key that was asked for last, because the page handling below depends on what was
  // found and not on what was requested.
  std::string used = key;
  std::optional<std::string> content = source.get(key);
  // For "docs" the keys run "/docs", "/docs.html", "/docs/index.html", "/index.html", stopping at
  // the first hit. The last one lets unknown routes open the main page.
  if (!content) {
    note(AssetLogLevel::debug, "Asset `" + path + "` not found; fallback to " + path + ".html");
    used = key + ".html";
    content = source.get(used);
  }
  if (!content) {
    note(AssetLogLevel::debug, "Asset `" + path + "` not found; fallback to " + path + "/index.html");
    used = key + "/index.html";
    content = source.get(used);
  }
  if (!content) {
    note(AssetLogLevel::debug, "Asset `" + path + "` not found; fallback to index.html");
    used = "/index.html";
    content = source.get(used);
  }
  AssetResponse response;
  // Added before the failure branch so that the 500 answer carries it too.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (!content) {
    note(AssetLogLevel::error, "asset not found: " + path);
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + path;
    return response;
  }
  // Pages alone are forced to valid UTF-8 and given the policy header; other assets keep their
  // exact bytes.
  if (ends_with(used, ".html")) {
    *content = utf8_lossy(*content);
    if (!csp.empty()) response.headers.emplace_back("Content-Security-Policy", std::string(csp));
  }
  // Must run before the body is moved out below, since it reads the content.
  response.content_type = asset_mime_type(path, *content);
  response.body = std::move(*content);
  return response;
}

}  // namespace carvix::shell
