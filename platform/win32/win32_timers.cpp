#include "platform/win32/win32_timers.h"

#include <utility>

namespace lumivo {

namespace {

// Timer ids are ints; SetTimer takes them as UINT_PTR, which holds every int value apart.
UINT_PTR TimerId(int id) {
    return static_cast<UINT_PTR>(static_cast<unsigned>(id));
}

}  // namespace

Win32Timers::Win32Timers()
    : m_window([this](UINT message, WPARAM wParam, LPARAM) { return OnMessage(message, wParam); }) {
}

Win32Timers::~Win32Timers() {
    if (!m_window.IsValid()) return;
    for (const auto& [id, procedure] : m_mProcedures) ::KillTimer(m_window.Handle(), TimerId(id));
}

void Win32Timers::SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) {
    if (!m_window.IsValid()) return;
    if (::SetTimer(m_window.Handle(), TimerId(id), periodMs == 0 ? 1 : periodMs, nullptr) == 0) {
        return;
    }
    m_mProcedures[id] = std::make_shared<std::function<void()>>(std::move(procedure));
}

void Win32Timers::KillTimer(int id) {
    const auto it = m_mProcedures.find(id);
    if (it == m_mProcedures.end()) return;
    ::KillTimer(m_window.Handle(), TimerId(id));
    m_mProcedures.erase(it);  // a running expiry keeps its own reference
}

bool Win32Timers::IsRunning(int id) const {
    return m_mProcedures.count(id) != 0;
}

bool Win32Timers::OnMessage(UINT message, WPARAM wParam) {
    if (message != WM_TIMER) return false;
    const int id = static_cast<int>(static_cast<unsigned>(wParam));
    const auto it = m_mProcedures.find(id);
    if (it == m_mProcedures.end()) return true;  // killed while its expiry was queued
    const std::shared_ptr<std::function<void()>> procedure = it->second;
    (*procedure)();
    return true;
}

}  // namespace lumivo
