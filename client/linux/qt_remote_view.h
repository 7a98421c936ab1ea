// The remote view's window on a desktop: the device-sized view magnified by the largest whole
// zoom that fits the screen, the left mouse button as the stylus, the desktop keys of
// client/desktop_keys.h, and a View menu that turns the emulated device.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

#include "client/desktop_view.h"
#include "platform/remote_view_window.h"

class QAction;
class QMenuBar;

namespace lumivo {

class CLumivoClient;
class CEmulatedDeviceScreen;
class CQtShownPicture;

// The view's drawing surface: paints the presented back buffer and takes mouse and keys.
class CQtViewSurface final : public QWidget {
  public:
    CQtViewSurface(CLumivoClient& client, CQtShownPicture& picture, QWidget* parent);

    void SetZoom(int zoom);
    [[nodiscard]] int Zoom() const { return m_stylus.Zoom(); }
    // Releases a stylus press that is still down (the window loses the mouse).
    void CancelStylus() { m_stylus.Cancel(); }
    // Schedules a repaint unless one is being painted now.
    void ScheduleRepaint();
    // Called when a key asks to turn the device (client/desktop_keys.h).
    void SetTurnHandler(std::function<void()> turn) { m_turn = std::move(turn); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab are keys for the server, not focus moves.
    bool focusNextPrevChild(bool next) override;

  private:
    CLumivoClient& m_rClient;
    CQtShownPicture& m_rPicture;
    CDesktopStylus m_stylus;
    std::function<void()> m_turn;
    bool m_bPainting = false;
};

class CQtRemoteViewDialog final : public QDialog, public IRemoteViewWindow {
  public:
    CQtRemoteViewDialog(CLumivoClient& client, CEmulatedDeviceScreen& screen,
                        CQtShownPicture& picture, QWidget* parent);
    ~CQtRemoteViewDialog() override;

    // The whole modal run: the view opens (its OnInitDialog), runs until ended, and closes
    // (its OnViewEnded).
    void Run();
    // Ends the modal run as the window's close button does.
    void EndView() override;
    // Turns the emulated device, fits the window to the new view size and moves it back into
    // the screen's available area where it grew past an edge.
    void SetPortrait(bool portrait);

    [[nodiscard]] CQtViewSurface& Surface() { return *m_pSurface; }
    [[nodiscard]] QAction& PortraitAction() { return *m_pPortrait; }
    [[nodiscard]] QAction& LandscapeAction() { return *m_pLandscape; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // The largest whole zoom that fits the screen the window is on, and the window's size.
    void FitToScreen();
    // Moves the window, frame included, into the available area of its screen.
    void KeepOnScreen();

    CLumivoClient& m_rClient;
    CEmulatedDeviceScreen& m_rScreen;
    CQtShownPicture& m_rPicture;
    QMenuBar* m_pMenuBar = nullptr;
    CQtViewSurface* m_pSurface = nullptr;
    QAction* m_pPortrait = nullptr;
    QAction* m_pLandscape = nullptr;
    bool m_bEnded = false;
};

}  // namespace lumivo
