// The virtual pointer and keyboard against a real headless sway, and the keyboard map the
// server makes for its virtual keyboard.
#include "platform/wayland/virtual_input_injector.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "platform/wayland/virtual_keymap.h"
#include "tests/platform/wayland/sway_fixture.h"

namespace lumivo {
namespace {

using namespace testing_support;

class VirtualInputTest : public SwayTest {};

TEST_F(VirtualInputTest, ClickFocusesTheWindowUnderIt) {
    // Two terminals side by side, the left one at x 0..319, the right one at 320..639; the one
    // opened last has the focus, and focus follows clicks only.
    StartTerminal("lumivo-left");
    StartTerminal("lumivo-right");
    ASSERT_TRUE(WaitFor([&] { return FocusedAppId() == "lumivo-right"; }));
    CWaylandConnection connection;
    CVirtualInputInjector input(connection);
    ASSERT_EQ(input.Problem(), "");
    const auto click = [&](int x, int y) {
        input.SetCursorPos(x, y);
        input.MouseButtonEvent(MouseButton::kLeft, true);
        input.MouseButtonEvent(MouseButton::kLeft, false);
    };
    click(100, 240);
    EXPECT_TRUE(WaitFor([&] { return FocusedAppId() == "lumivo-left"; }))
        << "focused: " << FocusedAppId();
    // A position past the screen is clamped to its edge, still over the right terminal.
    click(5000, 240);
    EXPECT_TRUE(WaitFor([&] { return FocusedAppId() == "lumivo-right"; }))
        << "focused: " << FocusedAppId();
    EXPECT_TRUE(connection.IsOpen());
}

struct XkbDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

struct KeyCase {
    int virtualKey;
    bool shift;
    xkb_keysym_t keysym;
};

TEST(VirtualKeymapTest, EveryKeyTypesItsUsSymbolWithAndWithoutShift) {
    std::unique_ptr<xkb_context, XkbDeleter> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    ASSERT_TRUE(context);
    const std::string text = VirtualKeymapText();
    std::unique_ptr<xkb_keymap, XkbDeleter> keymap(xkb_keymap_new_from_string(
        context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_TRUE(keymap) << text;
    const KeyCase cases[] = {
        {'A', false, XKB_KEY_a},        {'A', true, XKB_KEY_A},
        {'Z', true, XKB_KEY_Z},         {'0', false, XKB_KEY_0},
        {'1', true, XKB_KEY_exclam},    {0xBE, false, XKB_KEY_period},
        {0xBE, true, XKB_KEY_greater},  {0xBD, true, XKB_KEY_underscore},
        {0xDE, true, XKB_KEY_quotedbl}, {0x20, false, XKB_KEY_space},
        {0x0D, false, XKB_KEY_Return},  {0x0D, true, XKB_KEY_Return},
        {0x25, false, XKB_KEY_Left},    {0x70, false, XKB_KEY_F1},
        {0x61, false, XKB_KEY_1},       {0x10, false, XKB_KEY_Shift_L},
    };
    const uint32_t shiftKey = VirtualKeymapKeycode(0x10);
    for (const KeyCase& c : cases) {
        std::unique_ptr<xkb_state, XkbDeleter> state(xkb_state_new(keymap.get()));
        if (c.shift) xkb_state_update_key(state.get(), shiftKey, XKB_KEY_DOWN);
        const uint32_t keycode = VirtualKeymapKeycode(c.virtualKey);
        ASSERT_NE(keycode, 0u) << c.virtualKey;
        EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), keycode), c.keysym)
            << "virtual key " << c.virtualKey << (c.shift ? " with Shift" : "");
    }
    // Control held through its key is the Control modifier, as a terminal reads it.
    std::unique_ptr<xkb_state, XkbDeleter> state(xkb_state_new(keymap.get()));
    xkb_state_update_key(state.get(), VirtualKeymapKeycode(0x11), XKB_KEY_DOWN);
    EXPECT_EQ(
        xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE), 1);
    // Codes without a keysym have no key, and none reaches past the map's key codes.
    for (const int unknown : {0, 0x07, 0xFF, 300, -1}) {
        EXPECT_EQ(VirtualKeymapKeycode(unknown), 0u) << unknown;
    }
}

}  // namespace
}  // namespace lumivo
