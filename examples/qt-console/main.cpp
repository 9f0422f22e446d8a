// A console window for any program, served in Qt's event loop.
//
//   ostrel-qt-console [COMMAND]
//   ostrel-qt-console --screenshot FILE COMMAND
//       runs COMMAND (one argument), waits for its end and saves the
//       window as FILE (PNG)
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include <ostrel/qt.hpp>

#include "console_window.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Ostrel::ServeInQtEventLoop();

    QStringList arguments = QApplication::arguments().mid(1);
    QString screenshot;
    if (arguments.value(0) == QLatin1String("--screenshot")) {
        screenshot = arguments.value(1);
        arguments = arguments.mid(2);
        if (screenshot.isEmpty() || arguments.size() != 1) {
            std::fprintf(stderr, "usage: ostrel-qt-console --screenshot FILE COMMAND\n");
            return 2;
        }
    }

    TConsoleWindow window;
    window.resize(960, 560);
    window.SetCommand(arguments.join(QLatin1Char(' ')));
    window.show();
    if (screenshot.isEmpty()) return application.exec();

    int status = 1;
    // Grabbed once the status bar has laid out the run's last texts.
    QObject::connect(&window, &TConsoleWindow::RunFinished, &window, [&] {
        QMetaObject::invokeMethod(&window, [&] {
            if (window.grab().save(screenshot, "PNG"))
                status = 0;
            else
                std::fprintf(stderr, "cannot save %s\n", qPrintable(screenshot));
            application.quit();
        }, Qt::QueuedConnection);
    });
    window.Start();
    application.exec();
    return status;
}
