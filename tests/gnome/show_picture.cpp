// Test tool: shows PNG pictures one after the other in a full-screen window of the desktop's
// compositor (Qt's platform of the environment: wayland on a Wayland desktop), each pixel drawn
// unscaled at the window's top-left corner. Starts with the first; each line "next" on standard
// input shows the next. Prints "shown N" once picture N (from 0) has been drawn, and
// "press X Y left|right" or "release X Y left|right" for each mouse button event at window
// position (X, Y).
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class CPictureWindow final : public QWidget {
  public:
    explicit CPictureWindow(std::vector<QImage> pictures) : m_pictures(std::move(pictures)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::BlankCursor);
    }
    void Next() {
        if (m_nShown + 1 >= static_cast<int>(m_pictures.size())) return;
        ++m_nShown;
        m_bReported = false;
        update();
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override { Tell("press", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { Tell("release", event); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::black);
        painter.drawImage(0, 0, m_pictures[m_nShown]);
        if (!m_bReported) {
            m_bReported = true;
            std::printf("shown %d\n", m_nShown);
            std::fflush(stdout);
        }
    }

  private:
    static void Tell(const char* what, const QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        const char* button = event->button() == Qt::LeftButton    ? "left"
                             : event->button() == Qt::RightButton ? "right"
                                                                  : "other";
        std::printf("%s %d %d %s\n", what, at.x(), at.y(), button);
        std::fflush(stdout);
    }

    std::vector<QImage> m_pictures;
    int m_nShown = 0;
    bool m_bReported = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<QImage> pictures;
    for (int i = 1; i < argc; ++i) {
        QImage picture(QString::fromLocal8Bit(argv[i]));
        if (picture.isNull()) {
            std::fprintf(stderr, "show_picture: cannot read %s\n", argv[i]);
            return 2;
        }
        pictures.push_back(picture.convertToFormat(QImage::Format_RGB32));
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "usage: show_picture FILE.png...\n");
        return 2;
    }
    CPictureWindow window(std::move(pictures));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof(bytes));
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(bytes, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            if (pending.substr(0, end) == "next") window.Next();
            pending.erase(0, end + 1);
        }
    });
    window.showFullScreen();
    return QApplication::exec();
}
