// Agent transcripts: one file per workspace (agent-transcripts/<id>.log in the data folder) with the
// raw output of its agent and bootstrap, plain or sealed as one encrypted blob, capped at 2 MiB by
// dropping all but the last 1 MiB behind a marker line. Appends to one file are serialised by a
// per-path lock inside the process; appends never report failure to their callers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "carvix/base/result.h"

namespace carvix {

inline constexpr std::size_t kTranscriptCap = 2'097'152;
inline constexpr std::size_t kTranscriptKeptTail = 1'048'576;
inline constexpr std::string_view kTranscriptTrimMarker = "\r\n[transcript trimmed]\r\n";

// True when id may name a transcript: 1..128 bytes of letters, numbers, "_" and "-".
bool is_valid_transcript_id(std::string_view id);

// The transcript's path, creating the transcripts folder. "Invalid workspace id", "App data dir
// error: ...", "Create transcripts dir error: ...". data_dir absent: the default data folder.
Result<std::filesystem::path> transcript_path(std::string_view workspace_id,
                                              const std::optional<std::filesystem::path>& data_dir = std::nullopt);

// Appends bytes; sealed with key when given (32 bytes), plain otherwise. A plain append to a sealed
// file drops the bytes. A sealed file that does not open with the key is moved aside (suffix
// ".undecryptable-<unix ms>") and the transcript starts again; an unreadable file is left alone.
void transcript_append(const std::filesystem::path& path, std::string_view bytes,
                       const std::optional<std::string>& key);

// The transcript text (lossy UTF-8; empty when missing). Errors: "Read transcript error: ...",
// "Decrypt transcript error: ...". key_source is asked for the data key only for sealed files.
Result<std::string> transcript_load(const std::filesystem::path& path,
                                    const std::function<Result<std::string>()>& key_source);

// Deletes the transcript; a missing file is no error ("Remove transcript error: ...").
Status transcript_clear(const std::filesystem::path& path);

}  // namespace carvix
