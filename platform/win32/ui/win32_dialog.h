// A dialog built from a template in the program's resources, with its controls reached by id.
// It runs modally the way a framework dialog does: the window is made modeless, its owner is
// disabled, and a message loop of its own runs until End() is called; every other window of
// the thread (timers, sockets, the tray) keeps receiving its messages meanwhile.
//
//     CWin32Dialog dialog(instance, 102);
//     dialog.SetCommandHandler([](int id) { return id == 3 && (Apply(), true); });
//     if (dialog.Create(nullptr)) dialog.RunModal();  // until Exit, Escape or the close box
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_controls.h"

namespace lumivo {

class CWin32Dialog : public IDialogControls {
  public:
    // A command (a button click, menu item or accelerator); true when it was handled. OK (1) and
    // Cancel (2) that are not handled end the modal run with their id.
    using CommandHandler = std::function<bool(int id)>;
    // Any other message of the dialog's procedure; true when it was handled, with the value the
    // procedure is to return in result (otherwise the dialog's default processing runs).
    using MessageHook =
        std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)>;
    // A queued message bound for the dialog or one of its controls, before the dialog's own
    // keyboard handling; true when it is not to be dispatched.
    using PreTranslate = std::function<bool(const MSG& message)>;

    CWin32Dialog(HINSTANCE instance, int templateId);
    ~CWin32Dialog() override;
    CWin32Dialog(const CWin32Dialog&) = delete;
    CWin32Dialog& operator=(const CWin32Dialog&) = delete;

    void SetCommandHandler(CommandHandler handler) { m_command = std::move(handler); }
    void SetMessageHook(MessageHook hook) { m_hook = std::move(hook); }
    void SetPreTranslate(PreTranslate filter) { m_preTranslate = std::move(filter); }
    // Runs once the controls exist (WM_INITDIALOG), before the window is first shown.
    void SetInitHandler(std::function<void()> handler) { m_init = std::move(handler); }

    // Makes the window from the template, owned by owner (may be null), centred over the owner
    // (or the screen). False when the template is missing or a control class is not registered.
    bool Create(HWND owner);
    // Runs the dialog modally until End(); returns End's result. A template without WS_VISIBLE
    // is shown when the run starts. The window is destroyed when
    // the run returns. A WM_QUIT that arrives meanwhile ends the run with IDCANCEL and is
    // posted again for the loop outside.
    INT_PTR RunModal();
    // Ends the modal run once the current handler has returned; later calls are harmless.
    void End(INT_PTR result);
    // Destroys the window (also when it was never run).
    void Destroy();

    [[nodiscard]] HWND Handle() const { return m_hWnd; }

    // A one-line label, check box or button whose text needed more room than the template
    // gives it under the dialog's font: it was widened (and the dialog with it), so that no
    // text is clipped. Listed so that the difference can be seen and reported.
    struct Widening {
        int id;
        std::string text;
        int fromPixels;
        int toPixels;
    };
    [[nodiscard]] const std::vector<Widening>& Widened() const { return m_widened; }
    [[nodiscard]] bool IsEnded() const { return m_bEnded; }

    // IDialogControls.
    void SetItemText(int id, const std::string& text) override;
    [[nodiscard]] std::string GetItemText(int id) override;
    void CheckButton(int id, bool checked) override;
    [[nodiscard]] bool IsButtonChecked(int id) override;
    void SetSliderRange(int id, int minimum, int maximum) override;
    void SetSliderPos(int id, int position) override;
    [[nodiscard]] int GetSliderPos(int id) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void WidenClippedTexts();
    void CentreOverOwner(HWND owner);

    HINSTANCE m_hInstance;
    int m_nTemplateId;
    HWND m_hWnd = nullptr;
    CommandHandler m_command;
    MessageHook m_hook;
    PreTranslate m_preTranslate;
    std::function<void()> m_init;
    bool m_bEnded = false;
    std::vector<Widening> m_widened;
    bool m_bShowOnRun = false;  // the template lacks WS_VISIBLE (the About box)
    INT_PTR m_nResult = IDCANCEL;
};

}  // namespace lumivo
