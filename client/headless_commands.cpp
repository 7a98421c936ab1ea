#include "client/headless_commands.h"

#include <charconv>
#include <vector>

#include "client/key_input.h"
#include "client/lumivo_client.h"
#include "client/stylus_input.h"

namespace lumivo {

namespace {

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r') {
            ++pos;
        }
        if (pos > start) words.push_back(line.substr(start, pos - start));
    }
    return words;
}

template <typename T>
bool ParseNumber(std::string_view word, T& value) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// Reads "ctrl" and "shift" words from index first on; false for anything else or a repeat.
bool ParseModifiers(const std::vector<std::string_view>& words, size_t first,
                    HeadlessCommand& command) {
    for (size_t i = first; i < words.size(); ++i) {
        bool& flag = words[i] == "ctrl" ? command.control : command.shift;
        if ((words[i] != "ctrl" && words[i] != "shift") || flag) return false;
        flag = true;
    }
    return true;
}

ParsedCommand Error(std::string text) {
    return {std::nullopt, std::move(text)};
}

ParsedCommand ParseStylus(const std::vector<std::string_view>& words, HeadlessCommand::Kind kind) {
    HeadlessCommand command;
    command.kind = kind;
    if (words.size() < 3 || !ParseNumber(words[1], command.x) ||
        !ParseNumber(words[2], command.y) || !ParseModifiers(words, 3, command)) {
        return Error("expected: " + std::string(words[0]) + " X Y [ctrl] [shift]");
    }
    return {command, {}};
}

ParsedCommand ParseKey(const std::vector<std::string_view>& words) {
    HeadlessCommand command;
    command.kind = HeadlessCommand::Kind::kKey;
    if (words.size() < 2 || !ParseNumber(words[1], command.virtualKey) ||
        !ParseModifiers(words, 2, command)) {
        return Error("expected: key VK [shift] [ctrl]");
    }
    return {command, {}};
}

ParsedCommand ParseDpad(const std::vector<std::string_view>& words) {
    struct Direction {
        std::string_view name;
        uint32_t code;
    };
    static constexpr Direction kDirections[] = {{"left", kVkLeft},
                                                {"right", kVkRight},
                                                {"up", kVkUp},
                                                {"down", kVkDown},
                                                {"action", kVkAction}};
    HeadlessCommand command;
    command.kind = HeadlessCommand::Kind::kDpad;
    bool known = false;
    for (const Direction& d : kDirections) {
        if (words.size() >= 2 && words[1] == d.name) {
            command.virtualKey = d.code;
            known = true;
        }
    }
    if (!known || !ParseModifiers(words, 2, command) || command.shift) {
        return Error("expected: dpad left|right|up|down|action [ctrl]");
    }
    return {command, {}};
}

}  // namespace

ParsedCommand ParseHeadlessCommand(std::string_view line) {
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) return {};
    const std::string_view verb = words[0];
    if (verb == "tap") return ParseStylus(words, HeadlessCommand::Kind::kTap);
    if (verb == "down") return ParseStylus(words, HeadlessCommand::Kind::kDown);
    if (verb == "move") return ParseStylus(words, HeadlessCommand::Kind::kMove);
    if (verb == "up") return ParseStylus(words, HeadlessCommand::Kind::kUp);
    if (verb == "key") return ParseKey(words);
    if (verb == "dpad") return ParseDpad(words);
    if (verb == "orientation") {
        if (words.size() == 2 && (words[1] == "portrait" || words[1] == "landscape")) {
            HeadlessCommand command;
            command.kind = HeadlessCommand::Kind::kOrientation;
            command.portrait = words[1] == "portrait";
            return {command, {}};
        }
        return Error("expected: orientation portrait|landscape");
    }
    if (verb == "quit" && words.size() == 1) return {HeadlessCommand{}, {}};
    return Error("unknown command \"" + std::string(line.substr(0, 80)) +
                 "\" (commands: tap, down, move, up, key, dpad, orientation, quit)");
}

void ApplyHeadlessCommand(CLumivoClient& client, const HeadlessCommand& command, uint32_t now) {
    const uint32_t modifiers = (command.control ? kMkControl : 0) | (command.shift ? kMkShift : 0);
    InputState& input = client.State().input;
    switch (command.kind) {
        case HeadlessCommand::Kind::kTap:
            StylusDown(client, kMkLButton | modifiers, command.x, command.y);
            StylusUp(client, modifiers, command.x, command.y);
            return;
        case HeadlessCommand::Kind::kDown:
            StylusDown(client, kMkLButton | modifiers, command.x, command.y);
            return;
        case HeadlessCommand::Kind::kMove:
            StylusMove(client, kMkLButton | modifiers, command.x, command.y);
            return;
        case HeadlessCommand::Kind::kUp:
            StylusUp(client, modifiers, command.x, command.y);
            return;
        case HeadlessCommand::Kind::kKey:
            PreTranslateMessage(
                input, KeyMessage{true, command.virtualKey, now, command.control, command.shift});
            return;
        case HeadlessCommand::Kind::kDpad: {
            const bool action = command.virtualKey == kVkAction;
            PreTranslateMessage(input,
                                KeyMessage{true, command.virtualKey, now, command.control, false});
            PreTranslateMessage(
                input, KeyMessage{true, action ? kVkReturn : kVkDpad, now, command.control, false});
            return;
        }
        case HeadlessCommand::Kind::kOrientation:
        case HeadlessCommand::Kind::kQuit:
            return;
    }
}

namespace {

// Whether command must wait for the next frame tick to send what input holds.
bool MustWaitForTick(const HeadlessCommand& command, const InputState& input) {
    switch (command.kind) {
        case HeadlessCommand::Kind::kKey:
            return false;  // queued behind the keys before it
        default:
            return input.HasUnsentKeys();
    }
}

}  // namespace

void CHeadlessCommandQueue::RunReady(bool loggedIn, const InputState& input, const Runner& run) {
    if (!loggedIn) return;
    while (!m_commands.empty()) {
        if (MustWaitForTick(m_commands.front(), input)) return;  // runs after the next tick
        const HeadlessCommand command = m_commands.front();
        m_commands.pop_front();
        run(command);  // may end the view (quit)
    }
}

size_t CHeadlessCommandQueue::Discard() {
    const size_t count = m_commands.size();
    m_commands.clear();
    return count;
}

}  // namespace lumivo
