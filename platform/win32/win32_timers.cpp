#include "platform/win32/win32_timers.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    for (const auto& [id, timer] : m_mTimers) ::KillTimer(m_window.Handle(), TimerId(id));
}

void Win32Timers::SetTimer(int id, uint32_t periodMs, std::function<void()> procedure) {
    if (!m_window.IsValid()) return;
    const uint32_t period = std::max<uint32_t>(periodMs, USER_TIMER_MINIMUM);
    if (::SetTimer(m_window.Handle(), TimerId(id), period, nullptr) == 0) return;
    Timer& timer = m_mTimers[id];
    timer.procedure = std::make_shared<std::function<void()>>(std::move(procedure));
    timer.periodMs = period;
    timer.startTick = ::GetTickCount();
}

void Win32Timers::KillTimer(int id) {
    const auto it = m_mTimers.find(id);
    if (it == m_mTimers.end()) return;
    ::KillTimer(m_window.Handle(), TimerId(id));
    m_mTimers.erase(it);  // a running expiry keeps its own reference
}

bool Win32Timers::IsRunning(int id) const {
    return m_mTimers.count(id) != 0;
}

void Win32Timers::RunDue() {
    const uint32_t now = ::GetTickCount();
    std::vector<int> due;
    for (const auto& [id, timer] : m_mTimers) {
        if (now - timer.startTick >= timer.periodMs) due.push_back(id);
    }
    for (const int id : due) {
        // An earlier procedure may have killed or restarted this one meanwhile.
        const auto it = m_mTimers.find(id);
        if (it == m_mTimers.end() || now - it->second.startTick < it->second.periodMs) continue;
        // Windows' own countdown starts again too, so that no WM_TIMER follows at once.
        ::SetTimer(m_window.Handle(), TimerId(id), it->second.periodMs, nullptr);
        Expire(id);
    }
}

bool Win32Timers::OnMessage(UINT message, WPARAM wParam) {
    if (message != WM_TIMER) return false;
    Expire(static_cast<int>(static_cast<unsigned>(wParam)));
    return true;
}

void Win32Timers::Expire(int id) {
    const auto it = m_mTimers.find(id);
    if (it == m_mTimers.end()) return;  // killed while its expiry was queued
    if (m_sRunning.count(id) != 0) return;
    it->second.startTick = ::GetTickCount();
    const std::shared_ptr<std::function<void()>> procedure = it->second.procedure;
    m_sRunning.insert(id);
    (*procedure)();
    m_sRunning.erase(id);
}

}  // namespace lumivo
