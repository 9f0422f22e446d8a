// A window that runs a console program: its command line, Start and Stop,
// its output as it comes, a field that feeds its input, the run's events
// in the status bar and the run's settings beside the output.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>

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

    // What the output pane holds at most; older lines scroll away.
    static constexpr int MaximumLines = 10000;

public slots:
    void Start();
    void Stop();

signals:
    void RunFinished(int ExitCode);

private:
    QWidget* BuildSettings();
    void SendInput();
    void ShowMessage(const QString& Text);
    void AppendLine(const std::string& Line);
    void FlushLines();
    void RunEnded();

    Ostrel::TQuaybridge FConsole{nullptr};

    QLineEdit* FCommand;
    QPushButton* FStart;
    QPushButton* FStop;
    QPlainTextEdit* FOutput;
    QLineEdit* FInput;
    QLabel* FMessage;
    QLabel* FExitCode;
    QLineEdit* FPrompt;
    QSpinBox* FTimeOut;
    QCheckBox* FAutoTerminate;
    QLineEdit* FLogFile;
    QLineEdit* FDirectory;

    // Lines wait here and reach the pane together, a few times a second,
    // so that a flood of output costs one layout per batch.
    QStringList FPendingLines;
    QTimer FFlushTimer;
    // OnDone has come; the run is gone once its thread has ended.
    bool FRunEnding = false;
    bool FInOnDone = false;
};
