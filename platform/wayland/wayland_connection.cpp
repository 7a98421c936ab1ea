#include "platform/wayland/wayland_connection.h"

#include <poll.h>
#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/diagnostics.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace lumivo {
namespace {

// The highest versions this code speaks; a compositor's newer ones are bound at these.
constexpr uint32_t kScreencopyVersion = 3;      // 2: copy_with_damage; 3: buffer_done
constexpr uint32_t kPointerManagerVersion = 2;  // 2: a pointer tied to an output
constexpr uint32_t kOutputVersion = 4;          // 4: the output's name
constexpr uint32_t kSeatVersion = 1;

}  // namespace

struct CWaylandConnection::Globals {
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_output* output = nullptr;
    uint32_t outputGlobal = 0;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    uint32_t screencopyVersion = 0;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    uint32_t pointerManagerVersion = 0;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    std::string outputName;
    int modeWidth = 0;
    int modeHeight = 0;
};

struct WaylandListeners {
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto& g = *static_cast<CWaylandConnection::Globals*>(data);
        const auto bind = [&](const wl_interface* type, uint32_t highest) {
            return wl_registry_bind(registry, name, type, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && g.shm == nullptr) {
            g.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && g.seat == nullptr) {
            g.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, kSeatVersion));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0 && g.output == nullptr) {
            // The first output is the one served.
            g.output = static_cast<wl_output*>(bind(&wl_output_interface, kOutputVersion));
            g.outputGlobal = name;
            wl_output_add_listener(g.output, &kOutputListener, &g);
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
                   g.screencopy == nullptr) {
            g.screencopyVersion = std::min(version, kScreencopyVersion);
            g.screencopy = static_cast<zwlr_screencopy_manager_v1*>(
                bind(&zwlr_screencopy_manager_v1_interface, kScreencopyVersion));
        } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 &&
                   g.pointerManager == nullptr) {
            g.pointerManagerVersion = std::min(version, kPointerManagerVersion);
            g.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                bind(&zwlr_virtual_pointer_manager_v1_interface, kPointerManagerVersion));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
                   g.keyboardManager == nullptr) {
            g.keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void GlobalRemove(void* data, wl_registry*, uint32_t name) {
        auto& g = *static_cast<CWaylandConnection::Globals*>(data);
        if (name != g.outputGlobal || g.output == nullptr) return;
        // The served output was unplugged or disabled: no screen until an output comes (again),
        // which is then the one served.
        ReportDiagnostic("wayland", "the output %s went away", g.outputName.c_str());
        wl_output_destroy(g.output);
        g.output = nullptr;
        g.outputGlobal = 0;
        g.outputName.clear();
        g.modeWidth = 0;
        g.modeHeight = 0;
    }
    static void Geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                         const char*, const char*, int32_t) {}
    static void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                     int32_t) {
        auto& g = *static_cast<CWaylandConnection::Globals*>(data);
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        g.modeWidth = width;
        g.modeHeight = height;
    }
    static void Done(void*, wl_output*) {}
    static void Scale(void*, wl_output*, int32_t) {}
    static void Name(void* data, wl_output*, const char* name) {
        static_cast<CWaylandConnection::Globals*>(data)->outputName = name;
    }
    static void Description(void*, wl_output*, const char*) {}
    static void SyncDone(void* data, wl_callback* callback, uint32_t) {
        (void)callback;
        *static_cast<bool*>(data) = true;
    }

    static constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};
    static constexpr wl_output_listener kOutputListener = {Geometry, Mode, Done,
                                                           Scale,    Name, Description};
    static constexpr wl_callback_listener kSyncListener = {SyncDone};
};

CWaylandConnection::CWaylandConnection(const std::string& name)
    : m_pGlobals(std::make_unique<Globals>()) {
    const char* fromEnvironment = std::getenv("WAYLAND_DISPLAY");
    m_sName = !name.empty() ? name : (fromEnvironment != nullptr ? fromEnvironment : "");
    if (m_sName.empty()) return;  // no compositor named: no guess at "wayland-0"
    m_pDisplay = wl_display_connect(m_sName.c_str());
    if (m_pDisplay == nullptr) return;
    m_pGlobals->registry = wl_display_get_registry(m_pDisplay);
    wl_registry_add_listener(m_pGlobals->registry, &WaylandListeners::kRegistryListener,
                             m_pGlobals.get());
    // The first answer lists the globals, the second the output's mode and name.
    if (Sync()) (void)Sync();
}

CWaylandConnection::~CWaylandConnection() {
    if (m_pDisplay == nullptr) return;
    Globals& g = *m_pGlobals;
    if (g.keyboardManager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(g.keyboardManager);
    if (g.pointerManager != nullptr) zwlr_virtual_pointer_manager_v1_destroy(g.pointerManager);
    if (g.screencopy != nullptr) zwlr_screencopy_manager_v1_destroy(g.screencopy);
    if (g.output != nullptr) wl_output_destroy(g.output);
    if (g.seat != nullptr) wl_seat_destroy(g.seat);
    if (g.shm != nullptr) wl_shm_destroy(g.shm);
    if (g.registry != nullptr) wl_registry_destroy(g.registry);
    wl_display_disconnect(m_pDisplay);
}

bool CWaylandConnection::IsOpen() const {
    return m_pDisplay != nullptr && !m_bLost;
}

int CWaylandConnection::ConnectionFd() const {
    return IsOpen() ? wl_display_get_fd(m_pDisplay) : -1;
}

void CWaylandConnection::CheckError() {
    if (m_pDisplay != nullptr && wl_display_get_error(m_pDisplay) != 0) MarkLost();
}

void CWaylandConnection::MarkLost() {
    if (m_bLost) return;
    m_bLost = true;
    const int error = m_pDisplay != nullptr ? wl_display_get_error(m_pDisplay) : 0;
    ReportDiagnostic("wayland", "the connection to %s broke: %s", m_sName.c_str(),
                     error != 0 ? std::strerror(error) : "end of stream");
    if (m_fnLost) m_fnLost();
}

bool CWaylandConnection::Flush() {
    if (!IsOpen()) return false;
    // EAGAIN: the socket is full; what is queued goes with the next flush.
    if (wl_display_flush(m_pDisplay) < 0 && errno != EAGAIN) CheckError();
    return IsOpen();
}

bool CWaylandConnection::ReadAndDispatch(int timeoutMs) {
    if (!IsOpen()) return false;
    // Events read earlier (by a wait inside another call) go first.
    while (wl_display_prepare_read(m_pDisplay) != 0) {
        if (wl_display_dispatch_pending(m_pDisplay) < 0) {
            CheckError();
            return false;
        }
    }
    (void)Flush();
    pollfd readable{wl_display_get_fd(m_pDisplay), POLLIN, 0};
    const int ready = IsOpen() ? ::poll(&readable, 1, timeoutMs) : -1;
    if (ready > 0) {
        // A socket that is readable yet empty is a closed one: the read reports it.
        if (wl_display_read_events(m_pDisplay) < 0) {
            MarkLost();
            return false;
        }
    } else {
        wl_display_cancel_read(m_pDisplay);
    }
    if (wl_display_dispatch_pending(m_pDisplay) < 0) CheckError();
    return IsOpen();
}

bool CWaylandConnection::ProcessEvents() {
    const bool open = ReadAndDispatch(0);
    if (m_fnAfterDispatch) m_fnAfterDispatch();
    return open && IsOpen();
}

bool CWaylandConnection::DispatchUntil(const std::function<bool()>& done,
                                       std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadAndDispatch(static_cast<int>(left.count()))) return done();
    }
    return true;
}

bool CWaylandConnection::Sync(std::chrono::milliseconds bound) {
    if (!IsOpen()) return false;
    bool answered = false;
    wl_callback* callback = wl_display_sync(m_pDisplay);
    wl_callback_add_listener(callback, &WaylandListeners::kSyncListener, &answered);
    const bool done = DispatchUntil([&] { return answered; }, bound);
    // A late answer to a destroyed callback is dropped by the library.
    wl_callback_destroy(callback);
    return done;
}

WaylandOffer CWaylandConnection::Offer() const {
    WaylandOffer offer;
    offer.connected = IsOpen();
    if (!offer.connected) return offer;
    const Globals& g = *m_pGlobals;
    offer.screencopy = g.screencopy != nullptr && g.screencopyVersion >= 2;
    offer.virtualPointer = g.pointerManager != nullptr;
    offer.virtualKeyboard = g.keyboardManager != nullptr && g.seat != nullptr;
    offer.output = g.output != nullptr;
    return offer;
}

wl_shm* CWaylandConnection::Shm() const {
    return IsOpen() ? m_pGlobals->shm : nullptr;
}
wl_seat* CWaylandConnection::Seat() const {
    return IsOpen() ? m_pGlobals->seat : nullptr;
}
wl_output* CWaylandConnection::Output() const {
    return IsOpen() ? m_pGlobals->output : nullptr;
}
zwlr_screencopy_manager_v1* CWaylandConnection::Screencopy() const {
    return IsOpen() ? m_pGlobals->screencopy : nullptr;
}
unsigned CWaylandConnection::ScreencopyVersion() const {
    return m_pGlobals->screencopyVersion;
}
zwlr_virtual_pointer_manager_v1* CWaylandConnection::PointerManager() const {
    return IsOpen() ? m_pGlobals->pointerManager : nullptr;
}
unsigned CWaylandConnection::PointerManagerVersion() const {
    return m_pGlobals->pointerManagerVersion;
}
zwp_virtual_keyboard_manager_v1* CWaylandConnection::KeyboardManager() const {
    return IsOpen() ? m_pGlobals->keyboardManager : nullptr;
}
const std::string& CWaylandConnection::OutputName() const {
    return m_pGlobals->outputName;
}

bool CWaylandConnection::GetOutputSize(int& width, int& height) const {
    if (!IsOpen() || m_pGlobals->modeWidth <= 0 || m_pGlobals->modeHeight <= 0) return false;
    width = m_pGlobals->modeWidth;
    height = m_pGlobals->modeHeight;
    return true;
}

uint32_t CWaylandConnection::NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

WaylandOffer ProbeWayland(const std::string& name) {
    const CWaylandConnection connection(name);
    return connection.Offer();
}

}  // namespace lumivo
