/*
 * Describes the clipboard-control messages in the tables libwayland uses to encode requests and
 * decode events. Each interface points to its message arrays, and each message to the interfaces
 * of its arguments. A message's position in its array is its opcode, so the order must match the
 * constants and listener structs in the header.
 */
#include "KPWayland/DataControlProtocol.h"

#include <wayland-client-protocol.h>

namespace kp::DataControlProtocol {

namespace {

// One entry per argument: the interface of an object or new object, null for the others.
const wl_interface* noTypes[] = {nullptr, nullptr};
const wl_interface* newSource[] = {&source};
// One entry per signature letter: "n" is the new device, "o" the seat.
const wl_interface* newDeviceForSeat[] = {&device, &wl_seat_interface};
const wl_interface* aSource[] = {&source};
const wl_interface* newOffer[] = {&offer};
const wl_interface* anOffer[] = {&offer};

// In a signature n is a new object, o an object, s a string and h a file descriptor; ? allows
// null, and a leading number is the version that introduced the message.
const wl_message managerRequests[] = {
    {"create_data_source", "n", newSource},
    {"get_data_device", "no", newDeviceForSeat},
    {"destroy", "", noTypes},
};
const wl_message deviceRequests[] = {
    {"set_selection", "?o", aSource},
    {"destroy", "", noTypes},
    {"set_primary_selection", "2?o", aSource},
};
const wl_message deviceEvents[] = {
    {"data_offer", "n", newOffer},
    {"selection", "?o", anOffer},
    {"finished", "", noTypes},
    {"primary_selection", "2?o", anOffer},
};
const wl_message sourceRequests[] = {
    {"offer", "s", noTypes},
    {"destroy", "", noTypes},
};
const wl_message sourceEvents[] = {
    {"send", "sh", noTypes},
    {"cancelled", "", noTypes},
};
const wl_message offerRequests[] = {
    {"receive", "sh", noTypes},
    {"destroy", "", noTypes},
};
const wl_message offerEvents[] = {
    {"offer", "s", noTypes},
};

} // namespace

// The numbers are the version, the request count and, before the events, the event count; the
// counts must equal the array lengths.
const wl_interface manager = {"zwlr_data_control_manager_v1", 2, 3, managerRequests, 0, nullptr};
const wl_interface device = {"zwlr_data_control_device_v1", 2, 3, deviceRequests, 4, deviceEvents};
const wl_interface source = {"zwlr_data_control_source_v1", 1, 2, sourceRequests, 2, sourceEvents};
const wl_interface offer = {"zwlr_data_control_offer_v1", 1, 2, offerRequests, 1, offerEvents};

} // namespace kp::DataControlProtocol
