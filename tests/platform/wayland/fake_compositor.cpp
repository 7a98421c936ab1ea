#include "tests/platform/wayland/fake_compositor.h"

#include <wayland-server.h>

#include <cstdlib>
#include <cstring>

#include "wlr-screencopy-unstable-v1-server-protocol.h"

namespace lumivo::testing_support {

struct FakeCompositor::State {
    FakeCompositor* owner = nullptr;
    wl_display* display = nullptr;
};

namespace {

struct Frame {
    FakeCompositor* owner = nullptr;
    wl_resource* resource = nullptr;
};

void Fill(FakeCompositor& fake, wl_shm_buffer* shm, int n) {
    wl_shm_buffer_begin_access(shm);
    auto* data = static_cast<uint8_t*>(wl_shm_buffer_get_data(shm));
    const int stride = wl_shm_buffer_get_stride(shm);
    for (int y = 0; y < FakeCompositor::kHeight; ++y) {
        const int row = fake.bottomUp ? FakeCompositor::kHeight - 1 - y : y;
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
        for (int x = 0; x < FakeCompositor::kWidth; ++x) out[x] = FakeCompositor::PixelOf(n, x, y);
    }
    wl_shm_buffer_end_access(shm);
}

void Copy(wl_resource* resource, wl_resource* buffer, bool withDamage) {
    auto* frame = static_cast<Frame*>(wl_resource_get_user_data(resource));
    FakeCompositor& fake = *frame->owner;
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (fake.refuseNext > 0 || shm == nullptr) {
        if (fake.refuseNext > 0) --fake.refuseNext;
        zwlr_screencopy_frame_v1_send_failed(resource);
        return;
    }
    const int n = ++fake.copies;
    Fill(fake, shm, n);
    zwlr_screencopy_frame_v1_send_flags(
        resource, fake.bottomUp ? ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT : 0);
    if (withDamage) {
        zwlr_screencopy_frame_v1_send_damage(resource, fake.damageX, fake.damageY, fake.damageWidth,
                                             fake.damageHeight);
    }
    zwlr_screencopy_frame_v1_send_ready(resource, 0, 0, 0);
}

void FrameCopy(wl_client*, wl_resource* resource, wl_resource* buffer) {
    Copy(resource, buffer, false);
}
void FrameCopyWithDamage(wl_client*, wl_resource* resource, wl_resource* buffer) {
    Copy(resource, buffer, true);
}
void FrameDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
const struct zwlr_screencopy_frame_v1_interface kFrameImpl = {FrameCopy, FrameDestroy,
                                                              FrameCopyWithDamage};

void FreeFrame(wl_resource* resource) {
    delete static_cast<Frame*>(wl_resource_get_user_data(resource));
}

void CaptureOutput(wl_client* client, wl_resource* manager, uint32_t id, int32_t, wl_resource*) {
    auto* frame = new Frame{static_cast<FakeCompositor*>(wl_resource_get_user_data(manager))};
    frame->resource = wl_resource_create(client, &zwlr_screencopy_frame_v1_interface,
                                         wl_resource_get_version(manager), id);
    wl_resource_set_implementation(frame->resource, &kFrameImpl, frame, FreeFrame);
    zwlr_screencopy_frame_v1_send_buffer(frame->resource, WL_SHM_FORMAT_XRGB8888,
                                         FakeCompositor::kWidth, FakeCompositor::kHeight,
                                         FakeCompositor::kWidth * 4);
    zwlr_screencopy_frame_v1_send_buffer_done(frame->resource);
}
void CaptureRegion(wl_client*, wl_resource*, uint32_t, int32_t, wl_resource*, int32_t, int32_t,
                   int32_t, int32_t) {}
void ManagerDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
const struct zwlr_screencopy_manager_v1_interface kManagerImpl = {CaptureOutput, CaptureRegion,
                                                                  ManagerDestroy};

void BindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zwlr_screencopy_manager_v1_interface, version, id);
    wl_resource_set_implementation(resource, &kManagerImpl, data, nullptr);
}

void OutputRelease(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
const struct wl_output_interface kOutputImpl = {OutputRelease};

void BindOutput(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, version, id);
    wl_resource_set_implementation(resource, &kOutputImpl, nullptr, nullptr);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, FakeCompositor::kWidth,
                        FakeCompositor::kHeight, 60000);
    if (version >= 4) wl_output_send_name(resource, "FAKE-1");
    if (version >= 2) wl_output_send_done(resource);
}

}  // namespace

FakeCompositor::FakeCompositor(const std::string& runtimeDir, const std::string& socketName)
    : m_pState(std::make_unique<State>()) {
    m_pState->owner = this;
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    m_pState->display = wl_display_create();
    if (m_pState->display == nullptr) return;
    if (wl_display_add_socket(m_pState->display, socketName.c_str()) != 0) return;
    wl_display_init_shm(m_pState->display);
    wl_global_create(m_pState->display, &wl_output_interface, 4, nullptr, BindOutput);
    wl_global_create(m_pState->display, &zwlr_screencopy_manager_v1_interface, 3, this,
                     BindManager);
    m_bStarted = true;
    m_thread = std::thread([this] { Run(); });
}

FakeCompositor::~FakeCompositor() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pState->display != nullptr) {
        wl_display_destroy_clients(m_pState->display);
        wl_display_destroy(m_pState->display);
    }
}

void FakeCompositor::Run() {
    wl_event_loop* loop = wl_display_get_event_loop(m_pState->display);
    while (!m_bStop) {
        wl_event_loop_dispatch(loop, 20);
        wl_display_flush_clients(m_pState->display);
    }
}

}  // namespace lumivo::testing_support
