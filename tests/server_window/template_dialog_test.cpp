// Every dialog of both programs built by the Qt template builder: each control where its
// template puts it, found by id, and no text clipped. Run at 96 dpi and at twice the scale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include <string>

#include "platform/qt/widgets/qt_template_dialog.h"
#include "resources/client_dialogs.h"
#include "resources/server_dialogs.h"

namespace lumivo {
namespace {

// The text as drawn, without its mnemonic marker.
QString Drawn(const char* text) {
    QString drawn = QString::fromLatin1(text);
    drawn.replace(QLatin1String("&&"), QLatin1String("\x01"));
    drawn.remove(QLatin1Char('&'));
    drawn.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return drawn;
}

bool WasWidened(const CQtTemplateDialog& dialog, const ControlTemplate& control) {
    for (const auto& widening : dialog.Widened()) {
        if (widening.text == control.text && widening.id == control.id) return true;
    }
    return false;
}

void CheckDialog(const DialogTemplate& dialog, std::span<const IconEntry> icons) {
    SCOPED_TRACE("dialog " + std::to_string(dialog.id) + " " + dialog.caption);
    CQtTemplateDialog built(dialog, icons);
    const DialogBaseUnits base = built.BaseUnits();
    EXPECT_GE(base.x, 4);
    EXPECT_GE(base.y, 8);
    EXPECT_EQ(built.windowTitle().toStdString(), dialog.caption);
    EXPECT_GE(built.width(), DialogUnitsToPixelsX(dialog.width, base));
    EXPECT_GE(built.height(), DialogUnitsToPixelsY(dialog.height, base));
    const QList<QWidget*> children = built.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), static_cast<qsizetype>(dialog.controls.size()));
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlTemplate& control = dialog.controls[i];
        SCOPED_TRACE(std::string("control ") + std::to_string(control.id) + " '" + control.text +
                     "'");
        QWidget* widget = children[static_cast<qsizetype>(i)];
        if (control.id != kStaticId) {
            EXPECT_EQ(built.Control(control.id), widget);
        }
        const QRect at = widget->geometry();
        EXPECT_EQ(at.x(), DialogUnitsToPixelsX(control.x, base));
        EXPECT_EQ(at.y(), DialogUnitsToPixelsY(control.y, base));
        if (!WasWidened(built, control) && control.kind != ControlKind::Icon) {
            EXPECT_EQ(at.width(), DialogUnitsToPixelsX(control.width, base));
            EXPECT_EQ(at.height(), DialogUnitsToPixelsY(control.height, base));
        }
        if ((control.flags & ControlFlag::kHidden) == 0) {
            EXPECT_LE(at.right(), built.width() - 1) << "inside the dialog";
            EXPECT_LE(at.bottom(), built.height() - 1);
        }
        // Room for the whole text: one line wide enough, or wrapped lines high enough.
        const QFontMetrics metrics(widget->font());
        const QString text = Drawn(control.text);
        auto* label = qobject_cast<QLabel*>(widget);
        if (control.kind == ControlKind::Label && label != nullptr) {
            EXPECT_EQ(label->text(), text);
            if (label->wordWrap()) {
                const QRect needed =
                    metrics.boundingRect(QRect(0, 0, at.width(), 10000), Qt::TextWordWrap, text);
                EXPECT_LE(needed.height(), at.height());
            } else {
                EXPECT_LE(metrics.horizontalAdvance(text), at.width());
                EXPECT_LE(metrics.height(), at.height());
            }
        }
        if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            const int indicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth);
            EXPECT_LE(indicator + metrics.horizontalAdvance(text), at.width());
        } else if (qobject_cast<QAbstractButton*>(widget) != nullptr) {
            EXPECT_LE(metrics.horizontalAdvance(text), at.width());
        }
        EXPECT_EQ(widget->isHidden(), (control.flags & ControlFlag::kHidden) != 0);
    }
    for (const auto& widening : built.Widened()) {
        std::printf("dialog %d: '%s' widened from %d x %d to %d x %d dialog units\n", dialog.id,
                    widening.text.c_str(), widening.templateWidth, widening.templateHeight,
                    widening.width, widening.height);
    }
}

TEST(TemplateDialogTest, EveryDialogPlacesItsControlsWithoutClippingText) {
    for (const DialogTemplate& dialog : ServerDialogTemplates()) CheckDialog(dialog, ServerIcons());
    for (const DialogTemplate& dialog : ClientDialogTemplates()) CheckDialog(dialog, ClientIcons());
}

TEST(TemplateDialogTest, ControlsTooSmallForTheirTextGrowAndAreListed) {
    // A template laid out for narrower fonts than the ones at hand.
    const ControlTemplate controls[] = {
        {kStaticId, ControlKind::Label, "Maximum blocks sent per frame:", 7, 7, 20, 8, 0},
        {10, ControlKind::CheckBox, "&Use JPEG compression instead of PNG", 7, 20, 30, 8, 0},
        {11, ControlKind::PushButton, "&Apply changes now", 7, 32, 10, 12, 0},
        {12, ControlKind::Label, "A line long enough to need several lines when it wraps.", 7, 48,
         60, 16, 0},
        {13, ControlKind::Label, "fits", 7, 70, 40, 8, 0},
    };
    const DialogTemplate narrow{1, "Narrow", "MS Shell Dlg", 8, 50, 80, 0, 0, controls};
    CQtTemplateDialog built(narrow, ServerIcons());
    ASSERT_EQ(built.Widened().size(), 4u);
    const QFontMetrics metrics(built.font());
    for (const auto& widening : built.Widened()) {
        SCOPED_TRACE(widening.text);
        EXPECT_NE(widening.text, "fits");
        EXPECT_TRUE(widening.width > widening.templateWidth ||
                    widening.height > widening.templateHeight);
    }
    const QList<QWidget*> children = built.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_GE(children[0]->width(), metrics.horizontalAdvance("Maximum blocks sent per frame:"));
    EXPECT_GE(children[3]->height(), 2 * metrics.height()) << "the wrapped label grew downwards";
    for (QWidget* child : children) EXPECT_LE(child->geometry().right(), built.width() - 1);
    EXPECT_GT(built.width(), DialogUnitsToPixelsX(narrow.width, built.BaseUnits()));
}

TEST(TemplateDialogTest, ControlsByIdReadAndWriteTheirValues) {
    CQtTemplateDialog dialog(*FindDialog(ServerDialogTemplates(), kServerMainDialogId),
                             ServerIcons());
    namespace C = ServerControl;
    dialog.SetItemText(C::kPort, "21920");
    EXPECT_EQ(dialog.GetItemText(C::kPort), "21920");
    dialog.CheckButton(C::kUseJpeg, true);
    EXPECT_TRUE(dialog.IsButtonChecked(C::kUseJpeg));
    EXPECT_FALSE(dialog.IsButtonChecked(C::kTrayIcon));
    dialog.SetSliderRange(C::kJpegQuality, 0, 100);
    dialog.SetSliderPos(C::kJpegQuality, 150);
    EXPECT_EQ(dialog.GetSliderPos(C::kJpegQuality), 100);
    // Ids the template does not have, or of another kind, change and give nothing.
    dialog.SetItemText(4242, "x");
    EXPECT_EQ(dialog.GetItemText(4242), "");
    EXPECT_FALSE(dialog.IsButtonChecked(C::kPort));
    EXPECT_EQ(dialog.GetSliderPos(C::kPort), 0);
    // Texts are UTF-8 both ways: every character survives the toolkit's strings unchanged.
    const std::string bytes = "p\xe2\x82\xacss w\xc3\xb6rd~";  // "p€ss wörd~"
    dialog.SetItemText(C::kPassword, bytes);
    EXPECT_EQ(dialog.GetItemText(C::kPassword), bytes);
}

TEST(TemplateDialogTest, ButtonsReportTheirIdsAndEscapeIsCancel) {
    CQtTemplateDialog dialog(*FindDialog(ServerDialogTemplates(), kServerMainDialogId),
                             ServerIcons());
    std::vector<int> commands;
    dialog.SetCommandHandler([&commands](int id) { commands.push_back(id); });
    static_cast<QAbstractButton*>(dialog.Control(ServerControl::kApply))->click();
    static_cast<QAbstractButton*>(dialog.Control(ServerControl::kExit))->click();
    dialog.reject();
    EXPECT_EQ(commands, (std::vector<int>{ServerControl::kApply, kIdOk, kIdCancel}));
}

}  // namespace
}  // namespace lumivo
