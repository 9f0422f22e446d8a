// The Qt console example driven on screen (the offscreen platform) with
// real children, its events served by Qt's own event loop.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <ostrel/qt.hpp>

#include "console_window.hpp"
#include "support/run_helpers.hpp"

namespace {

constexpr int Limit = 30000;

QString ChildCommand(const std::vector<std::string>& Script) {
    return QString::fromStdString(OstrelTest::ChildCommand(Script));
}

class TConsoleWindowTest : public QObject {
    Q_OBJECT

private:
    template <typename TWidget>
    TWidget* Find(const char* Name) {
        auto* widget = FWindow->findChild<TWidget*>(QString::fromLatin1(Name));
        if (!widget) qFatal("no widget %s", Name);
        return widget;
    }

    QString Pane() { return Find<QPlainTextEdit>("output")->toPlainText(); }
    QString LastLine() { return Find<QPlainTextEdit>("output")->document()->lastBlock().text(); }
    QString Message() { return Find<QLabel>("message")->text(); }
    // The last run's exit code, once it has ended; empty before.
    QString ExitCode() { return FExitCode; }

    void Type(const char* Name, const QString& Text) {
        auto* field = Find<QLineEdit>(Name);
        field->clear();
        QTest::keyClicks(field, Text);
    }

    void Run(const QString& Command) {
        FExitCode.clear();
        Type("command", Command);
        QTest::mouseClick(Find<QPushButton>("start"), Qt::LeftButton);
    }

    std::unique_ptr<TConsoleWindow> FWindow;
    QString FExitCode;

private slots:
    void init() {
        FWindow = std::make_unique<TConsoleWindow>();
        FExitCode.clear();
        connect(FWindow.get(), &TConsoleWindow::RunFinished, FWindow.get(),
                [this](int Code) { FExitCode = QStringLiteral("Exit code %1").arg(Code); });
        FWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    }

    void cleanup() { FWindow.reset(); }

    // The format of the first place where Text stands in the pane.
    QTextCharFormat FormatOf(const QString& Text) {
        const QTextCursor found = Find<QPlainTextEdit>("output")->document()->find(Text);
        if (found.isNull()) qFatal("no %s in the pane", qPrintable(Text));
        return found.charFormat();
    }

    void ShowsLinesAndAnswersThePromptThroughTheInputField() {
        Type("promptSetting", QStringLiteral("name? "));
        Find<QSpinBox>("timeOutSetting")->setValue(Ostrel::TimeOutDelayMin);
        Run(ChildCommand({"print", "hello\\nworld\\n", "print", "name? ", "echolines"}));
        QTRY_VERIFY_WITH_TIMEOUT(FWindow->windowTitle().contains(QStringLiteral("echolines")), Limit);
        QTRY_VERIFY_WITH_TIMEOUT(Pane().startsWith(QStringLiteral("hello\nworld")), Limit);
        QTRY_COMPARE_WITH_TIMEOUT(Message(), QStringLiteral("Prompt: name? "), Limit);
        QVERIFY(!Find<QPushButton>("start")->isEnabled());
        // Where the program waits shows as the pane's last line, and stays
        // so through many time-outs of the silence at the prompt.
        QCOMPARE(Pane(), QStringLiteral("hello\nworld\nname? "));
        QTest::qWait(300);
        QCOMPARE(Message(), QStringLiteral("Prompt: name? "));
        QCOMPARE(Pane(), QStringLiteral("hello\nworld\nname? "));

        Type("input", QStringLiteral("Ada"));
        QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
        QVERIFY(Find<QLineEdit>("input")->text().isEmpty());
        // What was sent stands after the prompt; the program's echo follows.
        QTRY_COMPARE_WITH_TIMEOUT(Pane(), QStringLiteral("hello\nworld\nname? Ada\nAda"), Limit);

        QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code -9"), Limit);
        QCOMPARE(Message(), QStringLiteral("Stopped"));
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Ostrel Console"));
        QVERIFY(Find<QPushButton>("start")->isEnabled());
        QVERIFY(!Find<QLineEdit>("input")->isEnabled());
    }

    // A child that floods its output: the pane keeps up, timers keep
    // firing, and Stop ends the run at once.
    void StopEndsALongRunWhileTimersKeepFiring() {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        Run(ChildCommand({"lines", "1000000000"}));
        QTRY_VERIFY_WITH_TIMEOUT(!LastLine().isEmpty(), Limit);
        const long long firstSeen = LastLine().toLongLong();
        const int ticksThen = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksThen + 20 && LastLine().toLongLong() > firstSeen + 100000,
                                 Limit);

        QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code -9"), Limit);
        // Nothing lost or reordered in what the pane kept; its last line may
        // be the text that waited when the stop came, a line's beginning.
        auto* output = Find<QPlainTextEdit>("output");
        QVERIFY(output->blockCount() <= TConsoleWindow::MaximumLines);
        QTextBlock block = output->document()->firstBlock();
        long long expected = block.text().toLongLong();
        for (; block.next().isValid(); block = block.next(), ++expected)
            QCOMPARE(block.text().toLongLong(), expected);
        QVERIFY2(QString::number(expected).startsWith(block.text()), qPrintable(block.text()));
    }

    // Start from the end of a run, inside its OnDone, starts the next one.
    void StartsAgainWhenTheRunEnds() {
        int finished = 0;
        connect(FWindow.get(), &TConsoleWindow::RunFinished, FWindow.get(), [&] {
            if (++finished == 1) FWindow->Start();
        });
        Run(ChildCommand({"print", "once\\n"}));
        QTRY_COMPARE_WITH_TIMEOUT(finished, 2, Limit);
        QCOMPARE(Pane(), QStringLiteral("once"));
    }

    // As on a terminal: each prompt once, what was sent after it, and the
    // program's answer on the next line, though the component delivers the
    // prompts again with the line they begin.
    void ShowsEachPromptOnceWithWhatWasSent() {
        Type("promptSetting", QStringLiteral("> "));
        Run(QStringLiteral("sh -c 'printf \"> \"; read x; printf \"> \"; read y; echo \"got $x $y\"'"));
        for (const auto& [answer, shown] : {std::pair{"a", "> a\n> "}, std::pair{"b", "> a\n> b\ngot a b"}}) {
            QTRY_VERIFY_WITH_TIMEOUT(Message().startsWith(QStringLiteral("Prompt:")), Limit);
            Type("input", QString::fromLatin1(answer));
            QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(Pane(), QString::fromLatin1(shown), Limit);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 0"), Limit);
        QCOMPARE(Message(), QStringLiteral("Exited with status 0"));
    }

    // What any program waits after is the pane's last line, with no
    // prompt set: a question, then a shell's prompt and python's, started
    // from that shell, on a terminal.
    void ShowsThePendingTextOfAnyProgram() {
        Run(QStringLiteral("sh -c 'printf \"name? \"; read x; echo \"hi $x\"'"));
        QTRY_COMPARE_WITH_TIMEOUT(Pane(), QStringLiteral("name? "), Limit);
        Type("input", QStringLiteral("Ada"));
        QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 0"), Limit);
        QCOMPARE(Pane(), QStringLiteral("name? Ada\nhi Ada"));

        FWindow->SetTerminal(true);
        Run(QStringLiteral("env PS1='shell> ' sh -i"));
        QTRY_COMPARE_WITH_TIMEOUT(LastLine(), QStringLiteral("shell> "), Limit);
        Type("input", QStringLiteral("python3 -q"));
        QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(LastLine(), QStringLiteral(">>> "), Limit);
        Type("input", QStringLiteral("print(6*7)"));
        QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            Pane().endsWith(QStringLiteral("shell> python3 -q\n>>> print(6*7)\n42\n>>> ")), Limit);
        QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code -9"), Limit);
    }

    // Ctrl+C in the input field and the Interrupt button interrupt the
    // program, which decides what follows; here it goes on.
    void InterruptReachesTheProgram() {
        Run(QStringLiteral(
            "sh -c 'trap \"echo interrupted\" INT; echo ready; while :; do sleep 0.05; done'"));
        QTRY_COMPARE_WITH_TIMEOUT(Pane(), QStringLiteral("ready"), Limit);
        QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(Pane(), QStringLiteral("ready\ninterrupted"), Limit);
        QTest::mouseClick(Find<QPushButton>("interrupt"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Pane(), QStringLiteral("ready\ninterrupted\ninterrupted"), Limit);
        QVERIFY(ExitCode().isEmpty());
        QTest::mouseClick(Find<QPushButton>("stop"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code -9"), Limit);
        QVERIFY(!Find<QPushButton>("interrupt")->isEnabled());
    }

    // On a terminal, the terminal echoes what is typed, once, and a
    // password read with echo off not at all.
    void TerminalEchoesWhatIsTypedOnce() {
        FWindow->SetTerminal(true);
        Type("promptSetting", QStringLiteral("? "));
        Run(QStringLiteral(
            "sh -c 'printf \"name? \"; read x; echo \"hello $x\"; stty -echo; printf \"pw? \"; "
            "read p; stty echo; echo; echo \"got ${#p}\"'"));
        for (const auto& [typed, shown] : {std::pair{"Ada", "name? Ada\nhello Ada\npw? "},
                                           std::pair{"s3cret", "name? Ada\nhello Ada\npw? \ngot 6"}}) {
            QTRY_VERIFY_WITH_TIMEOUT(Message().startsWith(QStringLiteral("Prompt:")), Limit);
            Type("input", QString::fromLatin1(typed));
            QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(Pane(), QString::fromLatin1(shown), Limit);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 0"), Limit);
        QVERIFY(!Pane().contains(QStringLiteral("s3cret")));
    }

    // The run's end is said once in the status bar, whatever the code.
    void StatusBarSaysTheEndOnce() {
        Run(QStringLiteral("sh -c 'exit 3'"));
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 3"), Limit);
        QStringList shown;
        for (const QLabel* label : FWindow->statusBar()->findChildren<QLabel*>())
            if (!label->text().isEmpty()) shown << label->text();
        QCOMPARE(shown, QStringList{QStringLiteral("Exited with status 3")});
    }

    // --env adds to the inherited environment. On a terminal TERM stays
    // the terminal's own and the pagers are cat, unless named, so that git
    // ends by itself with all its output; on pipes the inherited ones stay.
    void EnvironmentReachesTheRun() {
        const bool pagerSet = qEnvironmentVariableIsSet("PAGER");
        const QByteArray pager = qgetenv("PAGER");
        qputenv("PAGER", "less");
        const QString repo = QDir::temp().filePath(
            QStringLiteral("ostrel-qt-console-repo-%1").arg(QCoreApplication::applicationPid()));
        QDir(repo).removeRecursively();
        const std::string quotedRepo = Ostrel::QuoteArgument(repo.toStdString());
        QCOMPARE(std::system(("git init -q " + quotedRepo + " && git -C " + quotedRepo +
                              " -c user.name=A -c user.email=a@b commit -q --allow-empty -m first")
                                 .c_str()),
                 0);
        const QString shown =
            QStringLiteral("sh -c 'echo $TERM $OSTREL_X $PAGER $GIT_PAGER $MANPAGER ${HOME:+home}'");
        const struct {
            bool Terminal;
            QStringList Variables;
            QString Command;
            QString Shown;
        } cases[] = {
            {true, {}, shown, QStringLiteral("dumb cat cat cat home")},
            {true, {QStringLiteral("OSTREL_X=1")}, shown, QStringLiteral("dumb 1 cat cat cat home")},
            {true,
             {QStringLiteral("OSTREL_X=2"), QStringLiteral("TERM=vt100"), QStringLiteral("PAGER=more")},
             shown,
             QStringLiteral("vt100 2 more cat cat home")},
            {false,
             {QStringLiteral("OSTREL_X=3")},
             QStringLiteral("sh -c 'echo $OSTREL_X $PAGER'"),
             QStringLiteral("3 less")},
            {true,
             {},
             QStringLiteral("git -C ") + repo + QStringLiteral(" log --format=%s"),
             QStringLiteral("first")}};
        for (const auto& c : cases) {
            FWindow->SetTerminal(c.Terminal);
            FWindow->SetEnvironment(c.Variables);
            Run(c.Command);
            QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 0"), Limit);
            QCOMPARE(Pane(), c.Shown);
        }
        QDir(repo).removeRecursively();
        if (pagerSet)
            qputenv("PAGER", pager);
        else
            qunsetenv("PAGER");
    }

    // A screenshot taken while the program still waits, and the command
    // line's prompt and lines to type: the window answers at the prompt.
    void ScreenshotOfAProgramThatWaits() {
        const QString file = QDir::temp().filePath(
            QStringLiteral("ostrel-qt-console-%1.png").arg(QCoreApplication::applicationPid()));
        QFile::remove(file);
        const std::string command =
            OstrelTest::QuoteWord(OSTREL_QT_CONSOLE) + " --prompt '> ' --type Ada --screenshot " +
            OstrelTest::QuoteWord(file.toStdString()) +
            " --after 1500 \"sh -c 'printf \\\"> \\\"; read x; echo hello \\$x; sleep 60'\" 2>/dev/null";
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(std::system(command.c_str()), 0);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(30));
        QImage shot(file);
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.size(), QSize(960, 560));
        QFile::remove(file);
    }

    // Colours from SGR sequences, every other sequence dropped, and UTF-8
    // with a replacement character for a byte that is none.
    void ShowsColoursAndDecodesUtf8() {
        Run(ChildCommand({"print", "\\x1b[31mred\\x1b[0m \\x1b[1;38;5;27mblue\\x1b[0m caf\\xc3\\xa9 \\xff\\n",
                          "print", "\\x1b]0;title\\x07\\x1b[2Kdone\\n"}));
        QTRY_VERIFY_WITH_TIMEOUT(!ExitCode().isEmpty(), Limit);
        QCOMPARE(Pane(), QStringLiteral("red blue caf\u00e9 \ufffd\ndone"));
        QCOMPARE(FormatOf(QStringLiteral("red")).foreground().color(), QColor(205, 0, 0));
        const QTextCharFormat blue = FormatOf(QStringLiteral("blue"));
        QCOMPARE(blue.foreground().color(), QColor(0, 95, 255));
        QCOMPARE(blue.fontWeight(), int(QFont::Bold));
        const QColor text = Find<QPlainTextEdit>("output")->palette().color(QPalette::Text);
        QCOMPARE(FormatOf(QStringLiteral("caf")).foreground().color(), text);
        QCOMPARE(FormatOf(QStringLiteral("done")).foreground().color(), text);
    }

    // Through popen: a fork of QProcess's in this threaded process is one
    // that ThreadSanitizer cannot follow.
    void HelpNeedsNoDisplay() {
        const std::string command = "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " +
                                    OstrelTest::QuoteWord(OSTREL_QT_CONSOLE) + " --help";
        FILE* console = ::popen(command.c_str(), "r");
        QVERIFY(console);
        std::string usage;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, console)) usage.append(buffer, n);
        QCOMPARE(::pclose(console), 0);
        QVERIFY2(usage.rfind("usage: ostrel-qt-console", 0) == 0, usage.c_str());
    }

    // The button and Ctrl+D in the input field end the program's input:
    // a filter that reads to the end finishes by itself.
    void EndOfInputLetsTheProgramFinish() {
        for (const bool byKey : {false, true}) {
            Run(ChildCommand({"count-stdin"}));
            QTRY_VERIFY_WITH_TIMEOUT(Find<QLineEdit>("input")->isEnabled(), Limit);
            Type("input", QStringLiteral("hello"));
            QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
            if (byKey)
                QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_D, Qt::ControlModifier);
            else
                QTest::mouseClick(Find<QPushButton>("endInput"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 0"), Limit);
            // "hello" and the system's line end.
            QCOMPARE(Pane(), QString::number(5 + OstrelTest::PerSystem(1, 2)));
            QVERIFY(!Find<QPushButton>("endInput")->isEnabled());
        }
    }

    void KeepsBlankLines() {
        Run(ChildCommand({"print", "x\\n\\n\\ny\\n\\n"}));
        QTRY_VERIFY_WITH_TIMEOUT(!ExitCode().isEmpty(), Limit);
        QCOMPARE(Pane(), QStringLiteral("x\n\n\ny\n"));
    }

    // Sends an empty line; the program answers its Count-th "tty ROWS COLUMNS".
    void AskTerminalSize(int Count, QSize& Size) {
        QTest::keyClick(Find<QLineEdit>("input"), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(int(Pane().count(QStringLiteral("tty "))), Count, Limit);
        QTRY_VERIFY_WITH_TIMEOUT(LastLine().split(QLatin1Char(' ')).size() == 3, Limit);
        const QStringList words = LastLine().split(QLatin1Char(' '));
        Size = QSize(words.value(2).toInt(), words.value(1).toInt());
    }

    // On a terminal the program writes as it does for a person (colours
    // where its output is a terminal), and the terminal's size follows the
    // pane, also during the run.
    void TerminalModeShowsColoursAtThePanesSize() {
        QTest::mouseClick(Find<QCheckBox>("terminalSetting"), Qt::LeftButton);
        Run(QStringLiteral(
            "sh -c 'while read x; do test -t 1 && printf \"\\033[32mtty\\033[0m \"; stty size; done'"));
        QTRY_VERIFY_WITH_TIMEOUT(Find<QLineEdit>("input")->isEnabled(), Limit);
        QSize before;
        AskTerminalSize(1, before);
        QVERIFY2(before.width() >= 20 && before.height() >= 5, qPrintable(Pane()));
        QCOMPARE(FormatOf(QStringLiteral("tty")).foreground().color(), QColor(0, 205, 0));

        FWindow->resize(FWindow->width() + 200, FWindow->height() + 200);
        QSize after;
        AskTerminalSize(2, after);
        QVERIFY2(after.width() > before.width() && after.height() > before.height(), qPrintable(Pane()));

        QTest::mouseClick(Find<QPushButton>("endInput"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code 0"), Limit);
    }

    void ReportsAProgramThatCannotStart() {
        Run(QStringLiteral("/nonexistent/program"));
        QTRY_VERIFY_WITH_TIMEOUT(!ExitCode().isEmpty(), Limit);
        QVERIFY2(Message().startsWith(QStringLiteral("Error: Error Creating Process  Error Code :")),
                 qPrintable(Message()));
    }

    void SettingsReachTheRun() {
        const QString log = QDir::temp().filePath(
            QStringLiteral("ostrel-qt-console-%1.log").arg(QCoreApplication::applicationPid()));
        Type("logFileSetting", log);
        Type("directorySetting", QDir::tempPath());
        Find<QSpinBox>("timeOutSetting")->setValue(100);
        QTest::mouseClick(Find<QCheckBox>("autoTerminateSetting"), Qt::LeftButton);
        // Silent for 100 ms after its line: auto-terminate ends it.
        Run(ChildCommand({"cwd", "sleep", "60000"}));
        QTRY_COMPARE_WITH_TIMEOUT(ExitCode(), QStringLiteral("Exit code -9"), Limit);
        QCOMPARE(Pane(), QDir(QDir::tempPath()).canonicalPath());
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 (QDir(QDir::tempPath()).canonicalPath() + QStringLiteral("\r\n")).toLocal8Bit());
        file.remove();
    }

    // Closing the window mid-run destroys the component inside Qt's loop:
    // it returns at once and leaves no child behind.
    void DestroyingTheWindowEndsTheRun() {
        Run(ChildCommand({"pid", "sleep", "60000"}));
        QTRY_VERIFY_WITH_TIMEOUT(LastLine().toLong() > 0, Limit);
        const long pid = LastLine().toLong();
        FWindow.reset();
        QVERIFY(OstrelTest::WaitProcessGone(pid));
    }

    void ServingFromAnotherThreadIsRefused() {
        std::string error;
        std::thread other([&] {
            try {
                Ostrel::ServeInQtEventLoop();
            } catch (const Ostrel::Exception& e) {
                error = e.Message();
            }
        });
        other.join();
        QCOMPARE(QString::fromStdString(error),
                 QStringLiteral("ServeInQtEventLoop: must be called in Qt's main thread"));
        QVERIFY(Ostrel::Application->InGuiThread());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Ostrel::ServeInQtEventLoop();
    TConsoleWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_console_test.moc"
