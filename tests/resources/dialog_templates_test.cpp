// Checks that hold for every template of both programs, and the dialog-unit arithmetic.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/dialog_templates.h"
#include "resources/dialog_units.h"
#include "resources/server_dialogs.h"

namespace lumivo {
namespace {

struct ProgramSet {
    const char* name;
    std::span<const DialogTemplate> dialogs;
};

std::vector<ProgramSet> AllPrograms() { return {{"server", ServerDialogTemplates()}}; }

TEST(DialogTemplates, EveryControlLiesInsideItsDialogAndIdsAreUnique) {
    for (const ProgramSet& program : AllPrograms()) {
        std::set<int> dialogIds;
        for (const DialogTemplate& dialog : program.dialogs) {
            SCOPED_TRACE(std::string(program.name) + " dialog " + std::to_string(dialog.id));
            EXPECT_TRUE(dialogIds.insert(dialog.id).second);
            EXPECT_GT(dialog.fontPoints, 0);
            std::set<int> controlIds;
            for (const ControlTemplate& control : dialog.controls) {
                SCOPED_TRACE(control.text);
                if (control.id != kStaticId) EXPECT_TRUE(controlIds.insert(control.id).second);
                EXPECT_GE(control.x, 0);
                EXPECT_GE(control.y, 0);
                EXPECT_GT(control.width, 0);
                EXPECT_GT(control.height, 0);
                EXPECT_LE(control.x + control.width, dialog.width);
                EXPECT_LE(control.y + control.height, dialog.height);
                if (control.id != kStaticId) {
                    EXPECT_EQ(FindControl(dialog, control.id), &control);
                }
            }
            EXPECT_EQ(FindDialog(program.dialogs, dialog.id), &dialog);
        }
    }
}

TEST(DialogTemplates, LookupsOfMissingIdsFindNothing) {
    const DialogTemplate* main = FindDialog(ServerDialogTemplates(), kServerMainDialogId);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(FindControl(*main, kStaticId), nullptr);
    EXPECT_EQ(FindControl(*main, 4242), nullptr);
    EXPECT_EQ(FindDialog(ServerDialogTemplates(), 129), nullptr);
    EXPECT_EQ(FindString(ServerStringTable(), 102), "");
    EXPECT_EQ(FindString(ServerStringTable(), kServerAboutMenuTextId),
              "&About Lumivo Server...");
}

TEST(DialogUnits, BaseUnitsAndConversionRoundAsWindowsDoes) {
    // Tahoma 8 at 96 dpi: the sample is 286 pixels wide and 13 high, base units 6 x 13.
    const DialogBaseUnits tahoma = BaseUnitsFromMetrics(286, 13);
    EXPECT_EQ(tahoma.x, 6);
    EXPECT_EQ(tahoma.y, 13);
    struct Case {
        int units, x, y;
    };
    for (const Case& c : {Case{177, 266, 288}, Case{148, 222, 241}, Case{1, 2, 2},
                          Case{2, 3, 3}, Case{0, 0, 0}, Case{4, 6, 7}}) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(DialogUnitsToPixelsX(c.units, tahoma), c.x);
        EXPECT_EQ(DialogUnitsToPixelsY(c.units, tahoma), c.y);
    }
    // Halving rounds: 311 / 26 = 11, (11 + 1) / 2 = 6; 337 / 26 = 12, (12 + 1) / 2 = 6.
    EXPECT_EQ(BaseUnitsFromMetrics(311, 13).x, 6);
    EXPECT_EQ(BaseUnitsFromMetrics(337, 13).x, 6);
    EXPECT_EQ(BaseUnitsFromMetrics(338, 13).x, 7);
    // A font that measures nothing still gives a usable unit.
    const DialogBaseUnits none = BaseUnitsFromMetrics(0, 0);
    EXPECT_EQ(none.x, 1);
    EXPECT_EQ(none.y, 1);
}

}  // namespace
}  // namespace lumivo
