// The client's templates: the connect dialog's controls with their ids, texts and roles, and the
// remote view without controls.
#include <gtest/gtest.h>

#include <string>

#include "resources/client_dialogs.h"

namespace lumivo {
namespace {

TEST(ClientDialogs, ConnectDialogControls) {
    const DialogTemplate* dialog = FindDialog(ClientDialogTemplates(), kClientConnectDialogId);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->caption, "Lumivo Mobile");
    EXPECT_EQ(dialog->width, 138);
    EXPECT_EQ(dialog->height, 130);
    const struct {
        int id;
        ControlKind kind;
        const char* text;
        uint32_t flag;  // a flag the control must have, or kNone
    } expected[] = {
        {ConnectControl::kAddress, ControlKind::Edit, "", ControlFlag::kNone},
        {ConnectControl::kPort, ControlKind::Edit, "", ControlFlag::kNone},
        {ConnectControl::kPassword, ControlKind::Edit, "", ControlFlag::kPassword},
        {ConnectControl::kConnect, ControlKind::DefaultPushButton, "&Connect", ControlFlag::kNone},
        {ConnectControl::kExit, ControlKind::PushButton, "E&xit", ControlFlag::kNone},
        {ConnectControl::kCancel, ControlKind::PushButton, "Cancel", ControlFlag::kHidden},
        {ConnectControl::kEncrypt, ControlKind::CheckBox, "&Encrypt", ControlFlag::kTabStop},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const ControlTemplate* control = FindControl(*dialog, e.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, e.kind);
        EXPECT_STREQ(control->text, e.text);
        EXPECT_EQ(control->flags & e.flag, e.flag);
        EXPECT_LE(control->x + control->width, dialog->width);
        EXPECT_LE(control->y + control->height, dialog->height);
    }
    // Only the password box masks, only Cancel is hidden.
    int masked = 0, hidden = 0, labels = 0;
    for (const ControlTemplate& control : dialog->controls) {
        masked += (control.flags & ControlFlag::kPassword) != 0;
        hidden += (control.flags & ControlFlag::kHidden) != 0;
        labels += control.kind == ControlKind::Label;
    }
    EXPECT_EQ(masked, 1);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(labels, 3);
}

TEST(ClientDialogs, RemoteViewHasNoControlsAndTheStringsAreThere) {
    const DialogTemplate* view = FindDialog(ClientDialogTemplates(), kClientViewDialogId);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->caption, "Lumivo Mobile");
    EXPECT_EQ(view->width, 156);
    EXPECT_EQ(view->height, 129);
    EXPECT_TRUE(view->controls.empty());
    EXPECT_EQ(FindString(ClientStringTable(), kClientSocketsFailedTextId),
              "Windows sockets initialization failed.");
    ASSERT_EQ(ClientIcons().size(), 1u);
    EXPECT_EQ(ClientIcons()[0].id, kClientIconId);
}

}  // namespace
}  // namespace lumivo
