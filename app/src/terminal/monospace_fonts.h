// The installed monospaced font families for the settings window's font picker. The list is made
// once per process from fontconfig (by the start-up warm-up thread or the first call) and kept in a
// write-once cache: the first list stored wins. All functions are safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvix {

// One installed font face as fontconfig lists it.
struct FontFace {
  std::vector<std::pair<std::string, std::string>> families;  // (name, language) in fontconfig order
  int spacing = 0;                                            // FC_SPACING; FC_PROPORTIONAL when unset
  int weight = 80;                                            // FC_WEIGHT; regular when unset
  int slant = 0;                                              // FC_SLANT; roman when unset
};

// The family name a face is listed under: the one for the user's language, else "en", else the first.
std::string family_name(const FontFace& face, std::string_view language);

// The monospaced family names in byte order, each once. A family counts when its regular face
// (the upright face of weight nearest to regular) is monospaced, whatever its other faces are.
std::vector<std::string> monospace_families(const std::vector<FontFace>& faces, std::string_view language);

// The user's language from LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" -> "de"); "en" when unset.
std::string user_font_language();

// Every installed face from fontconfig; empty when fontconfig cannot be initialised.
std::vector<FontFace> installed_font_faces();

// The cached list, or nullopt before it was made.
std::optional<std::vector<std::string>> cached_monospace_fonts();
// The cached list, or else a new list (stored when the cache is still empty). Blocks for the enumeration; run
// it off the main thread and the workers.
std::vector<std::string> monospace_fonts();

// The warm-up thread's body, and its start when the cache is empty.
void font_warmup_thread();
void start_font_warmup();

}  // namespace carvix
