#pragma once

#include "KPAnnotations/HandleRole.h"
#include "KPGeometry/ImagePoint.h"

namespace kp {

// One drag handle of a selected annotation; it is identified by its role.
struct Handle {
    HandleRole role;
    ImagePoint position; // where the handle is drawn and hit

    [[nodiscard]] const HandleRole& id() const { return role; }
    friend bool operator==(const Handle&, const Handle&) = default;
};

// One step of a handle drag.
struct HandleEdit {
    HandleRole role;
    ImagePoint location;    // the pointer, in image pixels
    bool constrain = false; // the constraint modifier is held

    friend bool operator==(const HandleEdit&, const HandleEdit&) = default;
};

} // namespace kp
