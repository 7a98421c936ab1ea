// Server operations that note each call in a journal and answer from flags a test sets; they
// also note the block size in force when the server stops and starts, so a test sees whether
// the settings were read in between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/fake/journal.h"
#include "server/server_config.h"
#include "server/server_operations.h"

namespace lumivo {

class FakeServerOperations : public IServerOperations {
  public:
    FakeServerOperations(Journal& journal, const ServerConfig& config)
        : m_rJournal(journal), m_rConfig(config) {}
    bool IsLoggedIn() override { return loggedIn; }
    bool IsRunning() override { return running; }
    bool IsListening() override { return listening; }
    bool StartServer() override {
        Note(&m_rJournal, "start " + std::to_string(m_rConfig.blockSize));
        running = true;
        return startResult;
    }
    void StopServer() override {
        Note(&m_rJournal, "stop " + std::to_string(m_rConfig.blockSize));
        running = false;
        loggedIn = false;
        listening = false;
    }
    bool CreateCaptureSurfaces() override {
        Note(&m_rJournal, "create surfaces");
        return surfacesResult;
    }
    void FreeCaptureSurfaces() override { Note(&m_rJournal, "free surfaces"); }
    void ResetFramePump() override { Note(&m_rJournal, "reset pump"); }
    void FramePumpTimerProc() override {
        ++frames;
        if (running && !loggedIn && listenResult) listening = true;
    }
    uint32_t MsUntilDue() override { return dueMs; }
    void SetWakeCallback(std::function<void()> procedure) override { wake = std::move(procedure); }

    bool loggedIn = false;
    bool running = false;
    bool listening = false;
    bool listenResult = true;  // whether a timer tick manages to open the listener
    bool startResult = true;
    bool surfacesResult = true;
    int frames = 0;
    uint32_t dueMs = 0;          // what MsUntilDue answers
    std::function<void()> wake;  // as the server would call it

  private:
    Journal& m_rJournal;
    const ServerConfig& m_rConfig;
};

}  // namespace lumivo
