// The command lines that drive a client without a window (one command per line, as a script or
// a test types them) and how each enters the same input paths as the device's messages:
//   tap X Y [ctrl] [shift]    stylus down then up at view point (X, Y)
//   down X Y [ctrl] [shift]   stylus down          move X Y [...]   stylus move, pressed
//   up X Y [ctrl] [shift]     stylus up
//   key VK [shift] [ctrl]     a key press with virtual-key code VK (decimal)
//   dpad left|right|up|down|action [ctrl]   a D-pad press (arrow then the D-pad code; action
//                             code then Return)
//   orientation portrait|landscape          the device turns
//   quit                      ends the view as its OK button does
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo {

class CLumivoClient;
struct InputState;

struct HeadlessCommand {
    enum class Kind { kTap, kDown, kMove, kUp, kKey, kDpad, kOrientation, kQuit };
    Kind kind = Kind::kQuit;
    int32_t x = 0;  // stylus commands: view point
    int32_t y = 0;
    bool control = false;  // modifiers given
    bool shift = false;
    uint32_t virtualKey = 0;  // key: the code; dpad: the arrow or action code
    bool portrait = false;    // orientation
};

struct ParsedCommand {
    std::optional<HeadlessCommand> command;  // empty for a blank line or an error
    std::string error;                       // why the line is not a command; empty if blank
};

[[nodiscard]] ParsedCommand ParseHeadlessCommand(std::string_view line);

// Runs a stylus, key or D-pad command through the client's input paths, with now as the key
// messages' time stamp. Orientation and quit are the program's to carry out; nothing happens
// for them here.
void ApplyHeadlessCommand(CLumivoClient& client, const HeadlessCommand& command, uint32_t now);

// Commands wait here until the login has been accepted, then run in the order they came. Key
// records queue in the view in typed order and go out on its next frame tick, so key commands
// run at once, one after the other. Every other command waits for that tick while a key or
// D-pad press before it is unsent: a stylus record would overtake the keys, a D-pad press
// would merge with the one before it (the presses of one tick count once) or take a typed arrow
// as its own, and quit would leave keys unsent.
class CHeadlessCommandQueue {
  public:
    using Runner = std::function<void(const HeadlessCommand&)>;

    void Add(const HeadlessCommand& command) { m_commands.push_back(command); }
    // Runs through run, in order, every command that may run now: none while loggedIn is false;
    // stops at the first command that must wait for input's unsent presses (see above).
    void RunReady(bool loggedIn, const InputState& input, const Runner& run);
    [[nodiscard]] size_t Waiting() const { return m_commands.size(); }
    // Forgets the waiting commands (the session has ended); returns how many there were.
    size_t Discard();

  private:
    std::deque<HeadlessCommand> m_commands;
};

}  // namespace lumivo
