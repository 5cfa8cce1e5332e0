#pragma once

#include "KPRecognition/TesseractApi.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kp::TesseractModule {

// Where the text engine module is looked for, in order: in the installed layout, beside the executable's
// folder (lib/kestrapix/ for bin/kestrapix); and, for a program of the build tree, the module that the
// build tree holds. Only these absolute paths are opened, never a name the loader would search for.
[[nodiscard]] std::vector<std::filesystem::path> candidates();

// Opens the first of these paths that names a file: the module's entry, or why it cannot be used (none
// of them there, not a loadable library, or a module of another version). A module opened stays loaded.
[[nodiscard]] std::expected<const TesseractModuleEntry*, std::string>
open(const std::vector<std::filesystem::path>& paths);

// Opens the module of the candidates the first time (a failed opening is tried again next time) and loads an
// engine instance for these options; the error text says which module failed and why.
[[nodiscard]] std::expected<std::unique_ptr<TesseractApi>, std::string>
loadApi(const TesseractApi::Options& options);

} // namespace kp::TesseractModule
