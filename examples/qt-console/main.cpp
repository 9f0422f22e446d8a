// A console window for any program, served in Qt's event loop.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include <ostrel/qt.hpp>

#include "console_window.hpp"

namespace {

const char Usage[] =
    "usage: ostrel-qt-console [options] [COMMAND...]\n"
    "\n"
    "Opens a console window for COMMAND (its words joined into one command line,\n"
    "which the window lets you edit and start): its output as it comes, colours\n"
    "included, an input field that sends a line to it, its prompt, events and the\n"
    "run's end in the status bar, the run's settings beside the output.\n"
    "\n"
    "  --terminal          runs it on a terminal (the check box ticked)\n"
    "  --prompt TEXT       the prompt setting (none)\n"
    "  --env NAME=VALUE    a variable for the program, over the inherited ones\n"
    "                      (repeatable)\n"
    "  --type LINE         types LINE into the input field and sends it when the\n"
    "                      program waits (repeatable, in order)\n"
    "  --screenshot FILE   starts COMMAND, saves the window as FILE (PNG) at its\n"
    "                      end and exits\n"
    "  --after MS          with --screenshot: saves it MS milliseconds after the\n"
    "                      start instead, while the program may still wait\n"
    "  --help              this text\n";

// What ParseOptions fills in and main acts on. An empty Screenshot means an ordinary window that
// waits for the user to press Start.
struct TConsoleOptions {
    bool Terminal = false;
    QString Prompt;
    QStringList Environment;
    QStringList Typed;
    QString Screenshot;
    int After = -1;  // ms; -1: at the run's end
    QStringList Command;
};

// False, with the reason in Error, for options it cannot take.
bool ParseOptions(QStringList Arguments, TConsoleOptions& Options, QString& Error) {
    // Options stop at the first word without a leading "--", so "--terminal ls --all" leaves "ls
    // --all" as the command.
    while (!Arguments.isEmpty() && Arguments.front().startsWith(QLatin1String("--"))) {
        const QString option = Arguments.takeFirst();
        // A bare "--" is dropped and ends the options, which lets the command itself begin with
        // "--".
        if (option == QLatin1String("--")) break;
        if (option == QLatin1String("--terminal")) {
            Options.Terminal = true;
            continue;
        }
        if (Arguments.isEmpty()) {
            Error = option + QLatin1String(" needs a value");
            return false;
        }
        // The next word is the value whatever it looks like: "--prompt --type" sets the prompt to
        // "--type".
        const QString value = Arguments.takeFirst();
        bool ok = true;
        if (option == QLatin1String("--prompt")) {
            Options.Prompt = value;
        } else if (option == QLatin1String("--env")) {
            // The name before '=' must not be empty: "A=" passes with an empty value, "=B" and "A"
            // do not.
            ok = value.indexOf(QLatin1Char('=')) > 0;
            Options.Environment << value;
        } else if (option == QLatin1String("--type")) {
            Options.Typed << value;
        } else if (option == QLatin1String("--screenshot")) {
            Options.Screenshot = value;
            ok = !value.isEmpty();
        } else if (option == QLatin1String("--after")) {
            // toInt clears ok for text that is no number; "0" is taken, while "-5" parses but is
            // refused, which keeps negative values free to mean that the option was not given.
            Options.After = value.toInt(&ok);
            ok = ok && Options.After >= 0;
        } else {
            Error = QLatin1String("unknown option ") + option;
            return false;
        }
        if (!ok) {
            Error = option + QLatin1String(" cannot take '") + value + QLatin1String("'");
            return false;
        }
    }
    Options.Command = Arguments;
    // Checked after the loop, so the two options may come in either order.
    if (Options.After >= 0 && Options.Screenshot.isEmpty()) {
        Error = QStringLiteral("--after needs --screenshot");
        return false;
    }
    if (!Options.Screenshot.isEmpty() && Options.Command.isEmpty()) {
        Error = QStringLiteral("--screenshot needs a command");
        return false;
    }
    return true;
}

// Saves the window once the status bar has laid out its last texts, then
// ends the run and the program.
void SaveAndQuit(TConsoleWindow& Window, const QString& File, int& Status) {
    // Queued, so the work waits for a later pass of the event loop, when the handlers of
    // RunFinished have returned. File is copied because this function returns first; Window and
    // Status are references and must live until the loop ends, as main's do.
    QMetaObject::invokeMethod(
        &Window,
        [&Window, File, &Status] {
            if (Window.grab().save(File, "PNG"))
                Status = 0;
            else
                std::fprintf(stderr, "ostrel-qt-console: cannot save %s\n", qPrintable(File));
            // With --after the program may still be running here.
            Window.Stop();
            QApplication::quit();
        },
        Qt::QueuedConnection);
}

}  // namespace

// The exit status is 0 for help or a saved screenshot, 1 when none was saved and 2 for refused
// options; without --screenshot it is what the event loop returns.
int main(int argc, char** argv) {
    // Asked before Qt starts: usage needs no display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    QApplication application(argc, argv);
    Ostrel::ServeInQtEventLoop();

    TConsoleOptions options;
    QString error;
    // Read from Qt rather than argv, as QApplication takes out the options it handles itself;
    // mid(1) skips the program's name.
    if (!ParseOptions(QApplication::arguments().mid(1), options, error)) {
        std::fprintf(stderr, "ostrel-qt-console: %s\n\n%s", qPrintable(error), Usage);
        return 2;
    }

    TConsoleWindow window;
    window.resize(960, 560);
    window.SetCommand(options.Command.join(QLatin1Char(' ')));
    window.SetTerminal(options.Terminal);
    window.SetPrompt(options.Prompt);
    window.SetEnvironment(options.Environment);
    window.TypeWhenWaiting(options.Typed);
    window.show();
    if (options.Screenshot.isEmpty()) return application.exec();

    // Stays 1 unless SaveAndQuit saves the file, so closing the window beforehand also counts as
    // failure.
    int status = 1;
    auto save = [&] { SaveAndQuit(window, options.Screenshot, status); };
    if (options.After >= 0)
        QTimer::singleShot(options.After, &window, save);
    else
        QObject::connect(&window, &TConsoleWindow::RunFinished, &window, save);
    // Comes after the connection above, so that the end of even a very short run is seen.
    window.Start();
    application.exec();
    return status;
}
