// An in-memory dialog: controls by id as texts, check states and slider positions, and a window
// that is visible or not and counts its About boxes.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "platform/dialog_controls.h"
#include "platform/dialog_window.h"
#include "platform/fake/journal.h"

namespace lumivo {

class FakeDialogControls : public IDialogControls {
  public:
    struct Slider {
        int minimum = 0;
        int maximum = 100;
        int position = 0;
    };

    void SetItemText(int id, const std::string& text) override { texts[id] = text; }
    std::string GetItemText(int id) override {
        auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void CheckButton(int id, bool checked) override { checks[id] = checked; }
    bool IsButtonChecked(int id) override {
        auto it = checks.find(id);
        return it != checks.end() && it->second;
    }
    void SetSliderRange(int id, int minimum, int maximum) override {
        Slider& slider = sliders[id];
        slider.minimum = minimum;
        slider.maximum = maximum;
        slider.position = std::clamp(slider.position, minimum, maximum);
    }
    void SetSliderPos(int id, int position) override {
        Slider& slider = sliders[id];
        slider.position = std::clamp(position, slider.minimum, slider.maximum);
    }
    int GetSliderPos(int id) override {
        auto it = sliders.find(id);
        return it == sliders.end() ? 0 : it->second.position;
    }

    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    std::map<int, Slider> sliders;
};

class FakeDialogWindow : public IDialogWindow {
  public:
    explicit FakeDialogWindow(Journal* journal = nullptr) : m_pJournal(journal) {}
    bool IsWindowVisible() override { return visible; }
    void ShowWindow(bool show) override {
        visible = show;
        Note(m_pJournal, show ? "window shown" : "window hidden");
    }
    void RunAboutBox() override {
        ++aboutBoxes;
        Note(m_pJournal, "about box");
    }

    bool visible = true;
    int aboutBoxes = 0;

  private:
    Journal* m_pJournal;
};

}  // namespace lumivo
