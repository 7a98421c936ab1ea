#include "client/linux/qt_remote_view.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "client/desktop_keys.h"
#include "client/emulated_screen.h"
#include "client/linux/qt_shown_picture.h"
#include "client/lumivo_client.h"
#include "client/window_placement.h"
#include "platform/qt/qt_key_map.h"

namespace lumivo {

namespace {

// Room kept free of the screen's available area for the window frame and title.
constexpr int kFrameAllowanceX = 16;
constexpr int kFrameAllowanceY = 64;

struct WindowPixel {
    int32_t x, y;
};

WindowPixel PixelOf(const QMouseEvent* event) {
    const QPointF p = event->position();
    return {static_cast<int32_t>(std::floor(p.x())), static_cast<int32_t>(std::floor(p.y()))};
}

bool HasControl(const QInputEvent* event) {
    return event->modifiers().testFlag(Qt::ControlModifier);
}
bool HasShift(const QInputEvent* event) {
    return event->modifiers().testFlag(Qt::ShiftModifier);
}

}  // namespace

CQtViewSurface::CQtViewSurface(CLumivoClient& client, CQtShownPicture& picture, QWidget* parent)
    : QWidget(parent), m_rClient(client), m_rPicture(picture), m_stylus(client) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QString::fromUtf8(DesktopDpadHelpText()));
}

void CQtViewSurface::SetZoom(int zoom) {
    m_stylus.SetZoom(zoom);
    const ViewState& view = m_rClient.State().view;
    setFixedSize(view.viewWidth * m_stylus.Zoom(), view.viewHeight * m_stylus.Zoom());
    update();
}

void CQtViewSurface::ScheduleRepaint() {
    if (!m_bPainting) update();
}

void CQtViewSurface::paintEvent(QPaintEvent*) {
    m_bPainting = true;
    m_rClient.View().OnPaint();  // presents the back buffer when logged in
    m_bPainting = false;
    QPainter painter(this);
    const QImage& shown = m_rPicture.Image();
    if (shown.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // Whole-number magnification without smoothing: every view pixel a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int zoom = m_stylus.Zoom();
    painter.drawImage(QRect(0, 0, shown.width() * zoom, shown.height() * zoom), shown);
    painter.fillRect(QRect(shown.width() * zoom, 0, width(), height()), palette().window());
    painter.fillRect(QRect(0, shown.height() * zoom, width(), height()), palette().window());
}

void CQtViewSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const WindowPixel p = PixelOf(event);
    m_stylus.LeftDown(p.x, p.y, HasControl(event), HasShift(event));
}

void CQtViewSurface::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const WindowPixel p = PixelOf(event);
    m_stylus.LeftMove(p.x, p.y, HasControl(event), HasShift(event));
}

void CQtViewSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const WindowPixel p = PixelOf(event);
    m_stylus.LeftUp(p.x, p.y, HasControl(event), HasShift(event));
}

void CQtViewSurface::keyPressEvent(QKeyEvent* event) {
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    DesktopKeyPress press;
    press.virtualKey = VirtualKeyFromQtKey(event->key(), keypad);
    press.keypad = keypad;
    press.alt = event->modifiers().testFlag(Qt::AltModifier);
    press.control = HasControl(event);
    press.shift = HasShift(event);
    press.time = m_rClient.Platform().clock.GetTickCount();
    event->accept();
    if (DesktopKeyViewCommand(press) == DesktopViewCommand::kTurnDevice) {
        if (m_turn) m_turn();
        return;
    }
    PressDesktopKey(m_rClient.State().input, press);
}

void CQtViewSurface::keyReleaseEvent(QKeyEvent* event) {
    event->accept();  // releases are neither recorded nor sent
}

bool CQtViewSurface::focusNextPrevChild(bool) {
    return false;
}

CQtRemoteViewDialog::CQtRemoteViewDialog(CLumivoClient& client, CEmulatedDeviceScreen& screen,
                                         CQtShownPicture& picture, QWidget* parent)
    : QDialog(parent), m_rClient(client), m_rScreen(screen), m_rPicture(picture) {
    setWindowTitle(QStringLiteral("Lumivo Mobile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_pMenuBar = new QMenuBar(this);
    layout->setMenuBar(m_pMenuBar);
    m_pSurface = new CQtViewSurface(client, picture, this);
    layout->addWidget(m_pSurface);

    QMenu* viewMenu = m_pMenuBar->addMenu(QStringLiteral("&View"));
    auto* orientation = new QActionGroup(this);
    m_pPortrait = viewMenu->addAction(QStringLiteral("&Portrait"));
    m_pLandscape = viewMenu->addAction(QStringLiteral("&Landscape"));
    for (QAction* action : {m_pPortrait, m_pLandscape}) {
        action->setCheckable(true);
        orientation->addAction(action);
    }
    (screen.IsPortrait() ? m_pPortrait : m_pLandscape)->setChecked(true);
    connect(m_pPortrait, &QAction::triggered, this, [this] { SetPortrait(true); });
    connect(m_pLandscape, &QAction::triggered, this, [this] { SetPortrait(false); });
    viewMenu->addSeparator();
    connect(viewMenu->addAction(QStringLiteral("&Close")), &QAction::triggered, this,
            [this] { EndView(); });
    connect(viewMenu, &QMenu::aboutToShow, this, [this] { m_pSurface->CancelStylus(); });

    m_rPicture.SetRepaintCallback([this] { m_pSurface->ScheduleRepaint(); });
    m_pSurface->SetTurnHandler([this] { SetPortrait(!m_rScreen.IsPortrait()); });
}

CQtRemoteViewDialog::~CQtRemoteViewDialog() {
    m_rPicture.SetRepaintCallback({});
}

void CQtRemoteViewDialog::Run() {
    m_bEnded = false;
    m_rClient.View().OnInitDialog(*this);
    FitToScreen();
    m_pSurface->setFocus();
    if (!m_bEnded) exec();
    m_pSurface->CancelStylus();
    m_rClient.View().OnViewEnded();
}

void CQtRemoteViewDialog::EndView() {
    if (m_bEnded) return;
    m_bEnded = true;
    done(QDialog::Accepted);
}

void CQtRemoteViewDialog::SetPortrait(bool portrait) {
    m_pSurface->CancelStylus();
    (portrait ? m_pPortrait : m_pLandscape)->setChecked(true);
    if (portrait == m_rScreen.IsPortrait()) return;
    TurnDevice(m_rClient, m_rScreen, portrait);
    FitToScreen();
    KeepOnScreen();
}

void CQtRemoteViewDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        m_pSurface->CancelStylus();
    }
    QDialog::changeEvent(event);
}

void CQtRemoteViewDialog::FitToScreen() {
    const ViewState& view = m_rClient.State().view;
    QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    QRect space = where != nullptr ? where->availableGeometry() : QRect(0, 0, 640, 480);
    const int menuHeight = m_pMenuBar->sizeHint().height();
    m_pSurface->SetZoom(FitViewZoom(view.viewWidth, view.viewHeight,
                                    space.width() - kFrameAllowanceX,
                                    space.height() - menuHeight - kFrameAllowanceY));
    adjustSize();
}

void CQtRemoteViewDialog::KeepOnScreen() {
    QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) return;
    const QRect space = where->availableGeometry();
    const QRect frame = frameGeometry();
    const ScreenRect kept = KeepWindowInArea({frame.x(), frame.y(), frame.width(), frame.height()},
                                             {space.x(), space.y(), space.width(), space.height()});
    if (kept.x != frame.x() || kept.y != frame.y()) move(kept.x, kept.y);
}

}  // namespace lumivo
