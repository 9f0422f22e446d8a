// A console window for any program, served in Qt's event loop.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include <ostrel/qt.hpp>

#include "console_window.hpp"

namespace {

const char Usage[] =
    "usage: ostrel-qt-console [--terminal] [COMMAND...]\n"
    "       ostrel-qt-console [--terminal] --screenshot FILE COMMAND\n"
    "\n"
    "Opens a console window for COMMAND (its words joined into one command line,\n"
    "which the window lets you edit and start): its output as it comes, colours\n"
    "included, an input field that sends a line to it, its prompt, events and exit\n"
    "code in the status bar, the run's settings beside the output.\n"
    "\n"
    "  --terminal                  runs it on a terminal (the check box ticked)\n"
    "  --screenshot FILE COMMAND   runs COMMAND (one argument), waits for its end,\n"
    "                              saves the window as FILE (PNG) and exits\n"
    "  --help                      this text\n";

}  // namespace

int main(int argc, char** argv) {
    // Asked before Qt starts: usage needs no display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    QApplication application(argc, argv);
    Ostrel::ServeInQtEventLoop();

    QStringList arguments = QApplication::arguments().mid(1);
    const bool terminal = arguments.value(0) == QLatin1String("--terminal");
    if (terminal) arguments.removeFirst();
    QString screenshot;
    if (arguments.value(0) == QLatin1String("--screenshot")) {
        screenshot = arguments.value(1);
        arguments = arguments.mid(2);
        if (screenshot.isEmpty() || arguments.size() != 1) {
            std::fputs(Usage, stderr);
            return 2;
        }
    }

    TConsoleWindow window;
    window.resize(960, 560);
    window.SetCommand(arguments.join(QLatin1Char(' ')));
    window.SetTerminal(terminal);
    window.show();
    if (screenshot.isEmpty()) return application.exec();

    int status = 1;
    // Grabbed once the status bar has laid out the run's last texts.
    QObject::connect(&window, &TConsoleWindow::RunFinished, &window, [&] {
        QMetaObject::invokeMethod(
            &window,
            [&] {
                if (window.grab().save(screenshot, "PNG"))
                    status = 0;
                else
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(screenshot));
                application.quit();
            },
            Qt::QueuedConnection);
    });
    window.Start();
    application.exec();
    return status;
}
