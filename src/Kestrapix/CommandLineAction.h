#pragma once
// One action of --capture: the command it hands to the running Kestrapix.

#include "KPHotKeys/HotKeyID.h"

#include <string_view>

namespace kp {

struct CommandLineAction {
    std::string_view name; // as typed after --capture
    HotKeyID command;
    std::string_view description;
};

} // namespace kp
