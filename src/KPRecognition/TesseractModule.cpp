#include "KPRecognition/TesseractModule.h"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include <dlfcn.h>

namespace kp::TesseractModule {

namespace {

// The running program's own file, with every link resolved.
std::filesystem::path runningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

bool liesWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (path.empty() || folder.empty()) {
        return false;
    }
    auto inside = path.begin();
    for (const auto& part : folder) {
        if (part.empty()) {
            continue; // the empty last part of a folder written with a trailing slash
        }
        if (inside == path.end() || *inside != part) {
            return false;
        }
        ++inside;
    }
    return true;
}

} // namespace

std::vector<std::filesystem::path> candidates() {
    std::vector<std::filesystem::path> paths;
    const std::filesystem::path executable = runningExecutable();
    if (executable.empty()) {
        return paths;
    }
    paths.push_back((executable.parent_path() / KP_TESSERACT_MODULE_FROM_BINDIR / KP_TESSERACT_MODULE_NAME)
                        .lexically_normal());
    // The build tree's programs (the application, its tests and benchmarks) use the module built beside
    // them; an installed program never looks into the folder it was built in.
    std::error_code error;
    const auto buildTree = std::filesystem::canonical(KP_BUILD_TREE, error);
    if (!error && liesWithin(executable, buildTree)) {
        paths.push_back(std::filesystem::path(KP_TESSERACT_MODULE_IN_BUILD_TREE).lexically_normal());
    }
    return paths;
}

std::expected<const TesseractModuleEntry*, std::string>
open(const std::vector<std::filesystem::path>& paths) {
    std::string searched;
    for (const auto& path : paths) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            searched += searched.empty() ? "" : ", ";
            searched += path.parent_path().string();
            continue;
        }
        // Only this module, and the libraries it needs, are loaded: nothing of them is made visible to
        // libraries loaded later.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            return std::unexpected(fmt::format("the text engine module {} could not be loaded: {}",
                                               path.string(), reason != nullptr ? reason : "unknown error"));
        }
        const auto entryPoint =
            reinterpret_cast<TesseractModuleEntryFunction>(dlsym(handle, tesseractModuleEntryName));
        const TesseractModuleEntry* entry = entryPoint != nullptr ? entryPoint() : nullptr;
        if (entry == nullptr || entry->interfaceVersion != tesseractInterfaceVersion ||
            entry->load == nullptr) {
            dlclose(handle);
            return std::unexpected(fmt::format(
                "the text engine module {} belongs to another version of Kestrapix", path.string()));
        }
        return entry;
    }
    return std::unexpected(fmt::format("the text engine module {} is missing (looked in {})",
                                       KP_TESSERACT_MODULE_NAME, searched.empty() ? "no folder" : searched));
}

std::expected<std::unique_ptr<TesseractApi>, std::string> loadApi(const TesseractApi::Options& options) {
    static std::mutex mutex;
    static const TesseractModuleEntry* opened = nullptr;
    {
        const std::lock_guard lock(mutex);
        if (opened == nullptr) {
            const auto entry = open(candidates());
            if (!entry) {
                return std::unexpected(entry.error());
            }
            opened = *entry;
        }
    }
    return opened->load(options);
}

} // namespace kp::TesseractModule
