// A remote-desktop session of the GNOME compositor (Mutter) over the session bus: a
// remote-desktop session with a screen-cast session tied to it that records the primary
// monitor, the PipeWire node that carries its pictures, and the input calls that act on the
// desktop. A session the compositor closes while it stays (it does when its monitors change) is
// replaced by a new one; the compositor or the bus going away is reported once from the event
// loop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QDBusServiceWatcher;
class QEventLoop;

namespace lumivo {

class CMutterSession final : public QObject {
    Q_OBJECT

  public:
    // The QCoreApplication must exist.
    CMutterSession();
    ~CMutterSession() override;
    CMutterSession(const CMutterSession&) = delete;
    CMutterSession& operator=(const CMutterSession&) = delete;

    // Makes and starts the sessions and waits (running the event loop, at most timeoutMs) for
    // the stream's PipeWire node. False with Error() set when there is no session bus, no
    // Mutter on it, or Mutter refuses; the text says which.
    bool Open(int timeoutMs);
    [[nodiscard]] const std::string& Error() const { return m_sError; }
    [[nodiscard]] uint32_t NodeId() const { return m_nNodeId; }

    // gone runs once, from the event loop, when the session ends from outside: the bus
    // connection broke, Mutter left the bus, or Mutter closed the session and refused or closed
    // the new ones at once. Its text says what happened.
    void SetGoneCallback(std::function<void(const std::string&)> gone) {
        m_fnGone = std::move(gone);
    }

    // watch runs, from the event loop, with the PipeWire node of each new session that takes
    // over after Mutter closed the one before (it does when its monitors change). Returns the
    // id that removes it; remove it before its owner goes.
    int AddRestartWatch(std::function<void(uint32_t nodeId)> watch);
    void RemoveRestartWatch(int id);

    // Input, sent without waiting for the answer (a failed call gives a diagnostic line). x and
    // y are in the recorded monitor's pixels.
    void MovePointer(double x, double y);
    // button: a Linux input event code (BTN_LEFT 0x110, BTN_RIGHT 0x111).
    void PointerButton(int button, bool down);
    void Keysym(uint32_t keysym, bool down);

  private slots:
    void OnStreamAdded(uint nodeId);
    void OnClosed();
    void OnBusDisconnected();

  private:
    // New sessions closed by Mutter in a row before their stream came: then it is given up.
    static constexpr int kMaxRestarts = 3;

    // Makes and starts both sessions; the node comes with OnStreamAdded.
    bool StartSessions();
    // Forgets the sessions Mutter closed and their signals.
    void ForgetSessions();
    bool Call(const QString& service, const QString& path, const QString& interface,
              const QString& method, const QVariantList& args, QVariant* result);
    void SendInput(const QString& method, const QVariantList& args);
    void ReportGone(const std::string& text);
    void Stop();

    QDBusConnection m_bus;
    QString m_sRemotePath;  // the remote-desktop session's object
    QString m_sCastPath;    // the screen-cast session's object
    QString m_sStreamPath;  // the monitor stream's object
    uint32_t m_nNodeId = 0;
    bool m_bHaveNode = false;
    bool m_bGone = false;
    std::string m_sError;
    QEventLoop* m_pWaiting = nullptr;  // the start-up's wait for the node
    std::unique_ptr<QDBusServiceWatcher> m_pWatcher;
    std::function<void(const std::string&)> m_fnGone;
    std::vector<std::pair<int, std::function<void(uint32_t)>>> m_watches;
    int m_nLastWatch = 0;
    int m_nRestarts = 0;  // sessions started since the last stream came
};

}  // namespace lumivo
