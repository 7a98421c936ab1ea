#include "platform/gnome/pipewire_stream.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/diagnostics.h"

namespace lumivo {
namespace {

constexpr const char* kArea = "pipewire";
// The damage metadata asks for at most this many rectangles per buffer; a producer with more
// sends their bounding box or marks the whole picture.
constexpr int kDamageRects = 32;
// A stream that failed is made anew after this pause (the node may still be there; when its
// producer went away, the program hears of that from the session bus).
constexpr int kReconnectMs = 1000;
constexpr size_t kPodBytes = 1024;

bool OrderOf(uint32_t format, StreamPixelOrder& order) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            order = StreamPixelOrder::kBgrx;
            return true;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            order = StreamPixelOrder::kRgbx;
            return true;
        case SPA_VIDEO_FORMAT_xRGB:
        case SPA_VIDEO_FORMAT_ARGB:
            order = StreamPixelOrder::kXrgb;
            return true;
        case SPA_VIDEO_FORMAT_xBGR:
        case SPA_VIDEO_FORMAT_ABGR:
            order = StreamPixelOrder::kXbgr;
            return true;
        default:
            return false;
    }
}

}  // namespace

struct CPipeWireStream::State {
    CStreamFrame& frame;
    std::function<void()> onPicture;
    std::string& error;
    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer reconnect;
    uint32_t nodeId = 0;
    bool failed = false;
    bool changed = false;  // a buffer or a format changed the frame during this loop turn
    int damageTold = -1;   // whether buffers list damage, as the diagnostic channel was told
    std::vector<ScreenRect> damage;
    pw_buffer* held = nullptr;      // the buffer the frame reads, kept from the producer
    QEventLoop* waiting = nullptr;  // the start-up's wait for the first picture

    State(CStreamFrame& f, std::function<void()> p, std::string& e)
        : frame(f), onPicture(std::move(p)), error(e) {}

    bool Open();
    void Close();
    void Fail(const std::string& text);
    void Dispatch();
    void OnFormat(const spa_pod* param);
    void OnProcess();
    void OnRemoveBuffer(pw_buffer* buffer);
    bool TakeBuffer(const spa_buffer* buffer);
    bool FindDamage(const spa_buffer* buffer);
};

namespace {

void OnCoreError(void* data, uint32_t id, int seq, int res, const char* message) {
    (void)seq;
    auto* state = static_cast<CPipeWireStream::State*>(data);
    // Errors of the core itself (the daemon went away: -EPIPE) end the connection; others
    // belong to single objects and are only worth a line.
    if (id == PW_ID_CORE) {
        state->Fail(std::string("the PipeWire connection failed: ") +
                    (message ? message : std::strerror(-res)));
    } else {
        ReportDiagnostic(kArea, "object %u: %s", id, message ? message : std::strerror(-res));
    }
}

void OnStateChanged(void* data, pw_stream_state old, pw_stream_state now, const char* error) {
    auto* state = static_cast<CPipeWireStream::State*>(data);
    if (now == PW_STREAM_STATE_ERROR) {
        state->Fail(std::string("the screen stream failed: ") + (error ? error : "no reason"));
    } else if (now == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED) {
        state->Fail("the screen stream was disconnected");
    }
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    if (param != nullptr && id == SPA_PARAM_Format) {
        static_cast<CPipeWireStream::State*>(data)->OnFormat(param);
    }
}

void OnProcess(void* data) {
    static_cast<CPipeWireStream::State*>(data)->OnProcess();
}

void OnRemoveBuffer(void* data, pw_buffer* buffer) {
    static_cast<CPipeWireStream::State*>(data)->OnRemoveBuffer(buffer);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = OnCoreError;
    return events;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    events.remove_buffer = OnRemoveBuffer;
    return events;
}();

// The formats the frame can hold, any size and rate the producer has.
const spa_pod* BuildFormats(spa_pod_builder& builder) {
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                               SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR,
                               SPA_VIDEO_FORMAT_ABGR)));
}

}  // namespace

bool CPipeWireStream::State::Open() {
    core = pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        error = std::string("cannot reach the PipeWire daemon: ") + std::strerror(errno);
        return false;
    }
    pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
    stream = pw_stream_new(core, "lumivo-screen",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                             "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (stream == nullptr) {
        error = std::string("cannot make a PipeWire stream: ") + std::strerror(errno);
        return false;
    }
    pw_stream_add_listener(stream, &streamListener, &kStreamEvents, this);
    uint8_t bytes[kPodBytes];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    const spa_pod* params[] = {BuildFormats(builder)};
    const int result = pw_stream_connect(
        stream, PW_DIRECTION_INPUT, nodeId,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 1);
    if (result < 0) {
        error = std::string("cannot connect the screen stream: ") + std::strerror(-result);
        return false;
    }
    failed = false;
    return true;
}

void CPipeWireStream::State::Close() {
    if (held != nullptr) {
        held = nullptr;
        if (!frame.KeepCopy()) ReportDiagnostic(kArea, "no memory to keep the last picture");
    }
    if (stream != nullptr) {
        spa_hook_remove(&streamListener);
        pw_stream_destroy(stream);
        stream = nullptr;
    }
    if (core != nullptr) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        core = nullptr;
    }
}

void CPipeWireStream::State::Fail(const std::string& text) {
    if (failed) return;
    failed = true;
    error = text;
    ReportDiagnostic(kArea, "%s", text.c_str());
    // Whatever was missed while the stream is down: the next report covers everything.
    frame.MarkUnknown();
    reconnect.start(kReconnectMs);
}

void CPipeWireStream::State::Dispatch() {
    changed = false;
    pw_loop_iterate(loop, 0);
    if (waiting != nullptr && (failed || frame.HasPicture())) waiting->quit();
    if (changed && onPicture) onPicture();
}

void CPipeWireStream::State::OnFormat(const spa_pod* param) {
    spa_video_info_raw info{};
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    StreamPixelOrder order = StreamPixelOrder::kBgrx;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0 || !OrderOf(info.format, order) ||
        !frame.SetFormat(static_cast<int>(info.size.width), static_cast<int>(info.size.height),
                         order)) {
        Fail("the screen stream offers a picture format that cannot be read");
        return;
    }
    changed = true;
    damageTold = -1;
    const int width = static_cast<int>(info.size.width);
    const int height = static_cast<int>(info.size.height);
    uint8_t bytes[kPodBytes];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(static_cast<int>(sizeof(spa_meta_region) * kDamageRects),
                                 static_cast<int>(sizeof(spa_meta_region)),
                                 static_cast<int>(sizeof(spa_meta_region) * kDamageRects))));
    pw_stream_update_params(stream, params, 3);
    ReportDiagnostic(kArea, "stream format %ux%u, video format %u", static_cast<unsigned>(width),
                     static_cast<unsigned>(height), info.format);
}

void CPipeWireStream::State::OnProcess() {
    // Every buffer is taken in order (each one's damage is counted from the one before); the
    // newest stays with the frame, the one it replaces goes back.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream)) {
        if (!TakeBuffer(buffer->buffer)) {
            pw_stream_queue_buffer(stream, buffer);
            continue;
        }
        changed = true;
        if (held != nullptr) pw_stream_queue_buffer(stream, held);
        held = buffer;
    }
}

void CPipeWireStream::State::OnRemoveBuffer(pw_buffer* buffer) {
    if (buffer != held) return;
    held = nullptr;
    // The picture outlives its buffer until a newer one comes.
    if (!frame.KeepCopy()) ReportDiagnostic(kArea, "no memory to keep the last picture");
}

bool CPipeWireStream::State::TakeBuffer(const spa_buffer* buffer) {
    if (buffer == nullptr || buffer->n_datas < 1 || frame.FormatWidth() == 0) return false;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) return false;
    const spa_data& data = buffer->datas[0];
    const spa_chunk* chunk = data.chunk;
    // A buffer without a picture (the producer sends those for cursor-only updates) or one that
    // is not mapped is nothing to take.
    if (data.data == nullptr || chunk == nullptr || chunk->size == 0 ||
        (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 || chunk->offset > data.maxsize) {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(frame.FormatWidth()) * 4;
    const size_t stride = chunk->stride > 0 ? static_cast<size_t>(chunk->stride) : rowBytes;
    const size_t available = std::min<size_t>(chunk->size, data.maxsize - chunk->offset);
    if (stride < rowBytes || available < rowBytes) return false;
    const int rows = static_cast<int>((available - rowBytes) / stride + 1);
    const auto* pixels = static_cast<const uint8_t*>(data.data) + chunk->offset;
    const bool known = FindDamage(buffer);
    if (damageTold != (known ? 1 : 0)) {  // told when it starts or stops
        damageTold = known ? 1 : 0;
        ReportDiagnostic(kArea, "%s",
                         known ? "buffers list their damage" : "buffers list no damage");
    }
    return frame.TakeBuffer(pixels, stride, rows, known ? damage.data() : nullptr, damage.size());
}

bool CPipeWireStream::State::FindDamage(const spa_buffer* buffer) {
    damage.clear();
    spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
    if (meta == nullptr) return false;
    spa_meta_region* region = nullptr;
    spa_meta_for_each(region, meta) {
        if (!spa_meta_region_is_valid(region)) break;
        damage.push_back({region->region.position.x, region->region.position.y,
                          static_cast<int>(region->region.size.width),
                          static_cast<int>(region->region.size.height)});
    }
    // A buffer that carries the metadata but lists nothing is taken as saying nothing: a
    // report may list more than changed, never less.
    return !damage.empty();
}

CPipeWireStream::CPipeWireStream(CStreamFrame& frame, std::function<void()> onPicture)
    : m_pState(std::make_unique<State>(frame, std::move(onPicture), m_sError)) {
    pw_init(nullptr, nullptr);
    State& s = *m_pState;
    s.loop = pw_loop_new(nullptr);
    if (s.loop == nullptr) return;
    pw_loop_enter(s.loop);
    s.context = pw_context_new(s.loop, nullptr, 0);
    s.notifier = std::make_unique<QSocketNotifier>(pw_loop_get_fd(s.loop), QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [&s] { s.Dispatch(); });
    s.reconnect.setSingleShot(true);
    QObject::connect(&s.reconnect, &QTimer::timeout, [&s] {
        s.Close();
        if (!s.Open()) s.Fail(s.error);
    });
}

CPipeWireStream::~CPipeWireStream() {
    State& s = *m_pState;
    s.reconnect.stop();
    s.notifier.reset();
    s.Close();
    if (s.context != nullptr) pw_context_destroy(s.context);
    if (s.loop != nullptr) {
        pw_loop_leave(s.loop);
        pw_loop_destroy(s.loop);
    }
}

bool CPipeWireStream::Connect(uint32_t nodeId) {
    State& s = *m_pState;
    if (s.context == nullptr) {
        m_sError = "cannot start PipeWire";
        return false;
    }
    // A stream of another node replaces this one.
    s.reconnect.stop();
    s.Close();
    s.nodeId = nodeId;
    return s.Open();
}

bool CPipeWireStream::WaitForPicture(int timeoutMs) {
    State& s = *m_pState;
    if (!s.frame.HasPicture() && !s.failed) {
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(timeoutMs);
        s.waiting = &loop;
        loop.exec();
        s.waiting = nullptr;
    }
    if (s.frame.HasPicture()) return true;
    if (!s.failed) m_sError = "no picture came from the screen stream";
    return false;
}

}  // namespace lumivo
