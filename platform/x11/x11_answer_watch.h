// Keeps a program from hanging on an X display that stops answering. A stopped X server, or one
// that another client holds grabbed, leaves every request that waits for a reply waiting for
// ever: Xlib and the toolkit's own connection wait without a limit, on the program's only
// thread. The watch asks the display a question of its own, on a connection of its own, from a
// timer signal, so that it goes on asking while the thread waits inside any X call. When no
// answer has come for kNoAnswerMs, or for kQuitGraceMs after a quit was asked for, it shuts the
// reading side of every connection it watches: whatever waits on them returns, finds the
// connection broken, and the program handles the display as gone, as when the X server ends.
//
//     CX11AnswerWatch answers(display.Name());
//     answers.Watch(display.ConnectionFd());
//     SetQuitSignalHook(&CX11AnswerWatch::NoteQuitRequested);
#pragma once

#include <signal.h>

#include <string>

// xcb's connection type, declared as xcb declares it, so that this header brings no X headers.
typedef struct xcb_connection_t xcb_connection_t;

namespace lumivo {

class CX11AnswerWatch {
  public:
    // A question a second while answers come.
    static constexpr int kAskEveryMs = 1000;
    // How long an answer may take before the display counts as gone ("a few seconds": far
    // above what a live X server needs on a loaded machine, well below a user's patience).
    static constexpr int kNoAnswerMs = 3000;
    // How long the display may take to answer once a quit has been asked for, so that the quit
    // is answered within a second whatever the display does.
    static constexpr int kQuitGraceMs = 400;
    // Connections watched at most (the program's own, the toolkit's).
    static constexpr int kMaxWatched = 4;

    enum class Outcome { kWatching, kNoAnswer, kNoAnswerAtQuit, kStopped };

    // Connects to the display name ($DISPLAY when empty) and starts asking at once. The timer
    // signal (SIGALRM) goes to the calling thread only. One watch at a time in a process:
    // IsWatching() is false when the display cannot be reached or another watch runs.
    explicit CX11AnswerWatch(const std::string& name = {});
    // Stops the signals and puts back the signal's previous handling; watched descriptors are
    // left as they are.
    ~CX11AnswerWatch();
    CX11AnswerWatch(const CX11AnswerWatch&) = delete;
    CX11AnswerWatch& operator=(const CX11AnswerWatch&) = delete;

    [[nodiscard]] bool IsWatching() const { return m_pConnection != nullptr; }
    // Adds the descriptor of a connection to the same display to those shut when it stops
    // answering. It must stay open until Unwatch or the end of this watch. False when the
    // watch is not running or kMaxWatched are watched already.
    bool Watch(int fd);
    void Unwatch(int fd);

    // Answers read so far.
    [[nodiscard]] unsigned long Answers() const;
    // kWatching while it asks; why it stopped otherwise (kStopped: the display closed the
    // watch's connection, which the program's own connections find for themselves).
    [[nodiscard]] Outcome State() const;
    // A line on the diagnostic channel when the watch gave the display up, for the program's
    // path that ends it.
    void ReportOutcome() const;

    // Async-signal-safe, for a quit signal's handler: the display has kQuitGraceMs from now to
    // answer (a question already out counts), else the watched connections are shut at once.
    // Does nothing without a running watch.
    static void NoteQuitRequested();

  private:
    xcb_connection_t* m_pConnection = nullptr;
    struct sigaction m_previous = {};
};

}  // namespace lumivo
