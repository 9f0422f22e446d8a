// A window that runs a console program: its command line, Start and Stop,
// its output as it comes, a field that feeds its input, the run's events
// in the status bar and the run's settings beside the output.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <string>

#include <ostrel/ostrel.hpp>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TConsoleWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit TConsoleWindow(QWidget* Parent = nullptr);
    ~TConsoleWindow() override;

    void SetCommand(const QString& Command);
    // Whether the next run is on a terminal, as the check box says.
    void SetTerminal(bool On);
    void SetPrompt(const QString& Prompt);
    // NAME=VALUE entries over the inherited environment, for the runs.
    void SetEnvironment(const QStringList& Variables);
    // Lines typed into the input field and sent, one each time the
    // program waits.
    void TypeWhenWaiting(const QStringList& Lines);

    // What the output pane holds at most; older lines scroll away.
    static constexpr int MaximumLines = 10000;

public slots:
    void Start();
    void Stop();
    // What Ctrl+C does in a terminal; the run goes on, the program decides.
    void Interrupt();

signals:
    void RunFinished(int ExitCode);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* BuildSettings();
    void SendInput();
    // The next line of TypeWhenWaiting's, if any.
    void TypeNext();
    // The run's environment block, or none for the inherited one as it is.
    std::string Environment() const;
    // Ends the program's input (CloseInput); a line not sent stays unsent.
    void EndInput();
    // The terminal's size in characters: what fits the output pane.
    void FollowPaneSize();
    void ShowMessage(const QString& Text);
    void AppendLine(const std::string& Line);
    // The text the program waits after, whatever Prompt is: the pane's
    // last line until its line is complete.
    void ShowPending(const std::string& Text);
    void ShowPrompt(const std::string& Line);
    // Text without the part of it that the pane shows already.
    std::string Unshown(const std::string& Text) const;
    void FlushLines();
    void RunEnded();
    // How the run ended, in the user's terms.
    QString EndOfRun(int ExitCode) const;

    enum class TRunState { Running, Silent, AtPrompt };
    void SetRunState(TRunState State);

    Ostrel::TQuaybridge FConsole{nullptr};

    QLineEdit* FCommand;
    QPushButton* FStart;
    QPushButton* FStop;
    QPushButton* FInterrupt;
    QPlainTextEdit* FOutput;
    QLineEdit* FInput;
    QPushButton* FEndInput;
    QLabel* FMessage;
    QLineEdit* FPrompt;
    QSpinBox* FTimeOut;
    QCheckBox* FAutoTerminate;
    QCheckBox* FTerminal;
    QLineEdit* FLogFile;
    QLineEdit* FDirectory;

    // Lines wait here and reach the pane together, a few times a second,
    // so that a flood of output costs one layout per batch.
    std::deque<std::string> FPendingLines;
    QTimer FFlushTimer;
    // The colours of the lines shown so far, carried from line to line.
    Ostrel::TSgrParser FColours;
    // The text the program waits after, not yet a line: shown as the
    // pane's last line until the line it begins is complete.
    std::string FPromptText;
    bool FPromptShown = false;
    // Of the text the program waits after, what the pane shows already,
    // with the answer sent after it: the component delivers it again at
    // the start of the line it begins.
    std::string FShownPrefix;
    bool FPaneEmpty = true;
    // At a prompt, the status bar says so through any time-outs, until
    // output comes again or input is sent.
    TRunState FRunState = TRunState::Running;
    // OnDone has come; the run is gone once its thread has ended.
    bool FRunEnding = false;
    bool FInOnDone = false;
    // OnError came: its message stays at the run's end.
    bool FRunFailed = false;
    QStringList FVariables;
    std::deque<QString> FTyped;
};
