// A socket event recorder for the platform socket tests: counts every notification, remembers
// the order ('A', 'C', 'R', 'S', 'X' for close) and the last error of each kind, and runs a hook
// if one is set.
#pragma once

#include <functional>
#include <string>

#include "platform/stream_socket.h"

namespace lumivo::test {

struct EventLog : ISocketEvents {
    int accepts = 0, connects = 0, receives = 0, sends = 0, closes = 0;
    int connectError = -1, closeError = -1;
    std::string order;
    std::function<void()> onAccept, onConnect, onReceive, onSend, onClose;

    void OnAccept(int) override { Note('A', accepts, onAccept); }
    void OnConnect(int error) override {
        connectError = error;
        Note('C', connects, onConnect);
    }
    void OnReceive(int) override { Note('R', receives, onReceive); }
    void OnSend(int) override { Note('S', sends, onSend); }
    void OnClose(int error) override {
        closeError = error;
        Note('X', closes, onClose);
    }

  private:
    void Note(char letter, int& count, const std::function<void()>& hook) {
        ++count;
        order += letter;
        if (hook) hook();
    }
};

}  // namespace lumivo::test
