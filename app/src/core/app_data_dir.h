// The application data directory remembered once per process by the setup step (the data-key code
// reads it). Set at most once; readers on any thread see nothing or the final value.
#pragma once

#include <filesystem>
#include <optional>

namespace carvix {

// Resolves app_data_dir(), creates it (failure ignored) and remembers it, unless already set.
void remember_app_data_dir();

// The remembered folder; none before setup or when the folder could not be resolved.
std::optional<std::filesystem::path> remembered_app_data_dir();

}  // namespace carvix
