// A Qt widget laid out from a dialog template: every control placed at its position and size in
// dialog units, converted with base units measured from the template's font as Windows measures
// them, and reached by id through IDialogControls.
//
// Buttons report their id to the command handler; Escape and the close box report the
// Cancel id (2). Without a handler, OK (1) accepts and Cancel rejects, as a plain dialog does.
//
// Texts must not be clipped: a label, check box or button whose text needs more room than the
// template gives it under the fonts at hand is widened (and the dialog with it) and listed in
// Widened(), so the difference can be seen and reported.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/dialog_controls.h"
#include "resources/dialog_templates.h"
#include "resources/dialog_units.h"

namespace lumivo {

class CQtTemplateDialog : public QDialog, public IDialogControls {
  public:
    // A control that had to be made larger than its template says, in dialog units.
    struct Widening {
        int id;
        std::string text;
        int templateWidth, width;    // in dialog units
        int templateHeight, height;  // in dialog units
    };

    // Builds the controls of dialog (which must outlive the widget) with the program's icons.
    CQtTemplateDialog(const DialogTemplate& dialog, std::span<const IconEntry> icons,
                      QWidget* parent = nullptr);

    // Receives the id of every button pressed, and kIdCancel for Escape and the close box.
    void SetCommandHandler(std::function<void(int)> handler) { m_commandHandler = std::move(handler); }
    // Runs the command as if its button had been pressed.
    void Command(int id);
    // Escape and the close box.
    void reject() override { Command(kIdCancel); }

    // The widget of control id, or null (labels without an id are not reachable).
    [[nodiscard]] QWidget* Control(int id) const;
    [[nodiscard]] const DialogTemplate& Template() const { return m_rTemplate; }
    [[nodiscard]] const DialogBaseUnits& BaseUnits() const { return m_base; }
    [[nodiscard]] const std::vector<Widening>& Widened() const { return m_widened; }

    // The font a template's font name and size stand for here.
    static QFont DialogFont(const DialogTemplate& dialog);

    // IDialogControls.
    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) override;
    void CheckButton(int id, bool checked) override;
    bool IsButtonChecked(int id) override;
    void SetSliderRange(int id, int minimum, int maximum) override;
    void SetSliderPos(int id, int position) override;
    int GetSliderPos(int id) override;

  private:
    QWidget* MakeControl(const ControlTemplate& control, std::span<const IconEntry> icons);
    void Place(QWidget* widget, const ControlTemplate& control);

    std::function<void(int)> m_commandHandler;
    const DialogTemplate& m_rTemplate;
    DialogBaseUnits m_base;
    std::map<int, QWidget*> m_controls;
    std::vector<Widening> m_widened;
    int m_nWidthPx = 0;
    int m_nHeightPx = 0;
};

// The picture of icon resource id from a program's icon table; a null icon when it is missing.
QIcon LoadIconResource(std::span<const IconEntry> icons, int id);

}  // namespace lumivo
