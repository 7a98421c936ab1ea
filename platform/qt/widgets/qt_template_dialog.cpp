#include "platform/qt/widgets/qt_template_dialog.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cstdlib>

namespace lumivo {
namespace {

// The system's icon size, at which icon controls show their picture.
constexpr int kIconPixels = 32;

// A control's text as drawn: a single & marks the mnemonic and is not drawn, && is one &.
QString DrawnText(const char* text) {
    QString drawn;
    const QString source = QString::fromLatin1(text);
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == QLatin1Char('&') && i + 1 < source.size()) ++i;
        drawn += source[i];
    }
    return drawn;
}

// Pixel width that the text of a label, check box or button needs to be drawn whole.
int NeededWidth(const QWidget& widget, ControlKind kind, const QString& text) {
    const QFontMetrics metrics(widget.font());
    const int textWidth = metrics.horizontalAdvance(text);
    QStyle* style = widget.style();
    switch (kind) {
        case ControlKind::CheckBox:
            return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &widget) +
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &widget) +
                   textWidth + 2;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            return textWidth + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget) +
                   2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget);
        default:
            return textWidth;
    }
}

// Dialog units (rounded up) that cover pixels.
int PixelsToUnits(int pixels, int base, int perBase) {
    return (pixels * perBase + base - 1) / base;
}

}  // namespace

QFont CQtTemplateDialog::DialogFont(const DialogTemplate& dialog) {
    // The Windows dialog font stands for the desktop's ordinary user-interface font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(dialog.fontPoints);
    return font;
}

QIcon LoadIconResource(std::span<const IconEntry> icons, int id) {
    for (const IconEntry& icon : icons) {
        if (icon.id == id) return QIcon(QStringLiteral(":/lumivo/") + QLatin1String(icon.pngFile));
    }
    return {};
}

CQtTemplateDialog::CQtTemplateDialog(const DialogTemplate& dialog, std::span<const IconEntry> icons,
                                     QWidget* parent)
    : QDialog(parent), m_rTemplate(dialog) {
    setFont(DialogFont(dialog));
    const QFontMetrics metrics(font());
    m_base = BaseUnitsFromMetrics(metrics.horizontalAdvance(QLatin1String(kDialogUnitSample)),
                                  metrics.height());
    m_nWidthPx = DialogUnitsToPixelsX(dialog.width, m_base);
    m_nHeightPx = DialogUnitsToPixelsY(dialog.height, m_base);
    setWindowTitle(QString::fromLatin1(dialog.caption));
    for (const ControlTemplate& control : dialog.controls) {
        QWidget* widget = MakeControl(control, icons);
        Place(widget, control);
        if ((control.flags & ControlFlag::kHidden) != 0) widget->hide();
        if ((control.flags & ControlFlag::kTabStop) == 0) widget->setFocusPolicy(Qt::NoFocus);
        if (control.id != kStaticId) m_controls[control.id] = widget;
    }
    setFixedSize(m_nWidthPx, m_nHeightPx);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((dialog.style & DialogStyle::kSystemMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((dialog.style & DialogStyle::kMinimizeBox) != 0) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
}

QWidget* CQtTemplateDialog::MakeControl(const ControlTemplate& control,
                                        std::span<const IconEntry> icons) {
    const QString text = QString::fromLatin1(control.text);
    const int id = control.id;
    switch (control.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(DrawnText(control.text), this);
            label->setTextFormat(Qt::PlainText);
            // A label taller than one line of text wraps, as a Win32 static control does.
            label->setWordWrap(control.height >= 16);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly((control.flags & ControlFlag::kReadOnly) != 0);
            if ((control.flags & ControlFlag::kPassword) != 0) {
                edit->setEchoMode(QLineEdit::Password);
            }
            return edit;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text, this);
        case ControlKind::Slider: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setTickPosition(QSlider::NoTicks);
            return slider;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, this);
            button->setAutoDefault(false);
            button->setDefault(control.kind == ControlKind::DefaultPushButton);
            connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
            return button;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(this);
            const QIcon icon = LoadIconResource(icons, std::atoi(control.text));
            label->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
            return label;
        }
    }
    return new QWidget(this);
}

void CQtTemplateDialog::Place(QWidget* widget, const ControlTemplate& control) {
    int width = DialogUnitsToPixelsX(control.width, m_base);
    int height = DialogUnitsToPixelsY(control.height, m_base);
    int needed = width;
    int neededHeight = height;
    switch (control.kind) {
        case ControlKind::Label:
            if (static_cast<QLabel*>(widget)->wordWrap()) {
                neededHeight = std::max(height, widget->heightForWidth(width));
            } else {
                needed =
                    std::max(width, NeededWidth(*widget, control.kind, DrawnText(control.text)));
            }
            break;
        case ControlKind::CheckBox:
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            needed = std::max(width, NeededWidth(*widget, control.kind, DrawnText(control.text)));
            break;
        case ControlKind::Icon:
            needed = std::max(width, kIconPixels);
            neededHeight = std::max(height, kIconPixels);
            break;
        default:
            break;
    }
    const int x = DialogUnitsToPixelsX(control.x, m_base);
    const int y = DialogUnitsToPixelsY(control.y, m_base);
    const bool grew = needed > width || neededHeight > height;
    if (grew && control.kind != ControlKind::Icon) {
        m_widened.push_back(Widening{control.id, control.text, control.width,
                                     PixelsToUnits(needed, m_base.x, 4), control.height,
                                     PixelsToUnits(neededHeight, m_base.y, 8)});
    }
    widget->setGeometry(x, y, needed, neededHeight);
    // The dialog grows with a control that now reaches past its edge, keeping the margin the
    // template leaves on the right.
    if ((control.flags & ControlFlag::kHidden) == 0) {
        const int margin = DialogUnitsToPixelsX(7, m_base);
        m_nWidthPx = std::max(m_nWidthPx, x + needed + (grew ? margin : 0));
        m_nHeightPx = std::max(m_nHeightPx, y + neededHeight);
    }
}

void CQtTemplateDialog::Command(int id) {
    if (m_commandHandler) {
        m_commandHandler(id);
    } else if (id == kIdOk) {
        accept();
    } else if (id == kIdCancel) {
        QDialog::reject();
    }
}

QWidget* CQtTemplateDialog::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CQtTemplateDialog::SetItemText(int id, const std::string& text) {
    // Control texts are UTF-8 on every platform, so a typed password has the same bytes
    // whichever dialog it was typed into.
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QWidget* widget = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
        edit->setCursorPosition(0);  // the start of a long status text stays in view
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    }
}

std::string CQtTemplateDialog::GetItemText(int id) {
    QWidget* widget = Control(id);
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        value = edit->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        value = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        value = button->text();
    }
    return value.toUtf8().toStdString();
}

void CQtTemplateDialog::CheckButton(int id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(Control(id))) box->setChecked(checked);
}

bool CQtTemplateDialog::IsButtonChecked(int id) {
    auto* box = qobject_cast<QCheckBox*>(Control(id));
    return box != nullptr && box->isChecked();
}

void CQtTemplateDialog::SetSliderRange(int id, int minimum, int maximum) {
    if (auto* slider = qobject_cast<QSlider*>(Control(id))) slider->setRange(minimum, maximum);
}

void CQtTemplateDialog::SetSliderPos(int id, int position) {
    if (auto* slider = qobject_cast<QSlider*>(Control(id))) slider->setValue(position);
}

int CQtTemplateDialog::GetSliderPos(int id) {
    auto* slider = qobject_cast<QSlider*>(Control(id));
    return slider != nullptr ? slider->value() : 0;
}

}  // namespace lumivo
