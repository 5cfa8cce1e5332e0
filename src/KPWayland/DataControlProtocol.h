#pragma once
// The compositor's clipboard-control interfaces (zwlr_data_control_*_v1), declared by hand: no package of
// this distribution carries their description, and this is all the clipboard uses of them. Opcodes follow
// the order in which the interfaces list their requests and events.

#include <wayland-client-core.h>

namespace kp::DataControlProtocol {

extern const wl_interface manager;
extern const wl_interface device;
extern const wl_interface source;
extern const wl_interface offer;

inline constexpr const char* managerName = "zwlr_data_control_manager_v1";

// Requests.
inline constexpr uint32_t managerCreateDataSource = 0, managerGetDataDevice = 1, managerDestroy = 2;
inline constexpr uint32_t deviceSetSelection = 0, deviceDestroy = 1;
inline constexpr uint32_t sourceOffer = 0, sourceDestroy = 1;
inline constexpr uint32_t offerDestroy = 1;

// Events, in the listeners' order.
struct DeviceListener {
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceListener {
    void (*send)(void* data, wl_proxy* source, const char* mimeType, int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};

} // namespace kp::DataControlProtocol
