// One PipeWire video stream read on the program's thread: a PipeWire loop of its own whose file
// descriptor Qt's event loop watches, so that buffers are taken as they come without a thread.
// Each buffer goes into a CStreamFrame (its damaged rectangles, from the buffer's damage
// metadata where the producer attaches it) and straight back to the producer. Shared-memory
// buffers only (the producer maps nothing to the GPU for us).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gnome/stream_frame.h"

namespace lumivo {

class CPipeWireStream {
  public:
    // frame must outlive this object. onPicture runs from the event loop, outside this
    // object's calls, after one or more buffers changed the frame or its format.
    CPipeWireStream(CStreamFrame& frame, std::function<void()> onPicture);
    ~CPipeWireStream();
    CPipeWireStream(const CPipeWireStream&) = delete;
    CPipeWireStream& operator=(const CPipeWireStream&) = delete;

    // Connects to the PipeWire daemon of this session ($PIPEWIRE_REMOTE or the default socket
    // in $XDG_RUNTIME_DIR) and to the node that plays the stream. False with Error() set when
    // the daemon cannot be reached or the stream cannot be made. Called again, it leaves the
    // node it read (keeping its last picture) for the new one.
    bool Connect(uint32_t nodeId);
    // Runs the event loop until the first picture has arrived (true) or timeoutMs passed or the
    // stream failed (false, Error() set). For start-up, before the program's own loop runs.
    bool WaitForPicture(int timeoutMs);
    [[nodiscard]] const std::string& Error() const { return m_sError; }

    // The PipeWire objects and their callbacks' state (public for the C callbacks).
    struct State;

  private:
    std::unique_ptr<State> m_pState;
    std::string m_sError;
};

}  // namespace lumivo
