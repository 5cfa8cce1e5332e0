#pragma once

// Kept free of geometry headers: the settings headers declare a function named `detail`, which clashes
// with the geometry module's `detail` namespace when both are seen in one file.

#include <string>

namespace kp {

class SettingsStore;

// The recognition settings as the recogniser takes them.
struct RecognitionSettings {
    std::string primaryLanguage;
    bool removeLineBreaks = false;

    [[nodiscard]] static RecognitionSettings read(const SettingsStore& settings);
};

} // namespace kp
