#include "resources/dialog_templates.h"

namespace lumivo {

const DialogTemplate* FindDialog(std::span<const DialogTemplate> dialogs, int id) {
    for (const DialogTemplate& dialog : dialogs) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
    if (id == kStaticId) return nullptr;
    for (const ControlTemplate& control : dialog.controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

std::string_view FindString(std::span<const StringEntry> strings, int id) {
    for (const StringEntry& entry : strings) {
        if (entry.id == id) return entry.text;
    }
    return {};
}

}  // namespace lumivo
