/*
 * Lists the monospaced families that fontconfig knows and keeps the result for the process.
 * monospace_fonts() returns the cache if it is filled; otherwise it reads the faces, names them by
 * the user's language and judges each family by its most regular face. The enumeration runs
 * without the lock, so two early callers may both do it, and store_once() then keeps the first
 * list.
 */
#include "terminal/monospace_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "carvix/base/text.h"

namespace carvix {
namespace {

std::mutex cache_mutex;
std::optional<std::vector<std::string>> cache;  // guarded by cache_mutex; set once

void store_once(const std::vector<std::string>& list) {
  std::lock_guard lock(cache_mutex);
  if (!cache) cache = list;
}

// How far a face is from the regular upright face: slant first, then weight.
std::pair<int, int> distance_from_regular(const FontFace& face) {
  // Pairs compare slant first: an upright bold face (0, 120) is nearer than an italic of regular
  // weight (1, 0).
  return {face.slant == FC_SLANT_ROMAN ? 0 : 1, std::abs(face.weight - FC_WEIGHT_REGULAR)};
}

}  // namespace

std::string family_name(const FontFace& face, std::string_view language) {
  if (face.families.empty()) return "";
  auto with_language = [&](std::string_view wanted) -> const std::string* {
    for (const auto& [name, lang] : face.families) {
      // Cuts the region, so a name tagged "zh-tw" matches the wanted "zh". Without a "-", find
      // gives npos and the whole tag stays.
      std::string_view base(lang);
      base = base.substr(0, base.find('-'));
      if (lang == wanted || base == wanted) return &name;
    }
    return nullptr;
  };
  if (const std::string* name = with_language(language)) return *name;
  if (const std::string* name = with_language("en")) return *name;
  return face.families.front().first;
}

std::vector<std::string> monospace_families(const std::vector<FontFace>& faces, std::string_view language) {
  std::map<std::string, const FontFace*> regular;  // family name -> its most regular face
  for (const FontFace& face : faces) {
    std::string name = family_name(face, language);
    if (name.empty() || !is_valid_utf8(name)) continue;
    // An existing entry is kept. The pointer refers into faces, which outlives the map.
    auto [it, inserted] = regular.emplace(std::move(name), &face);
    // On a tie the face listed earlier stays.
    if (!inserted && distance_from_regular(face) < distance_from_regular(*it->second)) it->second = &face;
  }
  std::vector<std::string> names;
  for (const auto& [name, face] : regular) {
    // Character-cell fonts rank above FC_MONO and count too; dual-width and proportional ones rank
    // below.
    if (face->spacing >= FC_MONO) names.push_back(name);
  }
  return names;  // std::map keeps byte order
}

std::string user_font_language() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset. The first one with a value decides, even if it is "C".
    if (value == nullptr || *value == '\0') continue;
    std::string_view locale(value);
    // "pt_BR.UTF-8" becomes "pt", and "C.UTF-8" becomes "C" and so English.
    locale = locale.substr(0, locale.find_first_of("_.@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return "en";
    return ascii_lowercase(locale);
  }
  return "en";
}

std::vector<FontFace> installed_font_faces() {
  std::vector<FontFace> faces;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return faces;
  FcPattern* pattern = FcPatternCreate();
  // Only the properties named here are present in the listed patterns, so a new field in FontFace
  // needs its object added. The null pointer ends the argument list.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FontFace face;
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        FcChar8* lang = nullptr;
        std::string language;
        // The language at index n belongs to the family at index n; a name without one is kept
        // with an empty language.
        if (FcPatternGetString(font, FC_FAMILYLANG, n, &lang) == FcResultMatch) {
          language = reinterpret_cast<const char*>(lang);
        }
        // Copies the texts, because they belong to the pattern and go away with the font set.
        face.families.emplace_back(reinterpret_cast<const char*>(family), std::move(language));
      }
      if (FcPatternGetInteger(font, FC_SPACING, 0, &face.spacing) != FcResultMatch)
        face.spacing = FC_PROPORTIONAL;
      if (FcPatternGetInteger(font, FC_WEIGHT, 0, &face.weight) != FcResultMatch)
        face.weight = FC_WEIGHT_REGULAR;
      if (FcPatternGetInteger(font, FC_SLANT, 0, &face.slant) != FcResultMatch) face.slant = FC_SLANT_ROMAN;
      faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return faces;
}

std::optional<std::vector<std::string>> cached_monospace_fonts() {
  std::lock_guard lock(cache_mutex);
  return cache;
}

std::vector<std::string> monospace_fonts() {
  if (auto cached = cached_monospace_fonts()) return *cached;
  std::vector<std::string> list = monospace_families(installed_font_faces(), user_font_language());
  // If another thread stored its list meanwhile, this one is returned but not cached.
  store_once(list);
  return list;
}

void font_warmup_thread() { (void)monospace_fonts(); }

void start_font_warmup() {
  if (cached_monospace_fonts()) return;
  // Nobody joins the thread; its result is picked up through the cache.
  std::thread(font_warmup_thread).detach();
}

}  // namespace carvix
