#include "console_window.hpp"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QKeyEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "text_format.hpp"

using namespace Ostrel;

namespace {

const QString Title = QStringLiteral("Ostrel Console");
constexpr int FlushInterval = 100;

// The child's bytes as text: UTF-8, where invalid bytes show as
// replacement characters; on Windows the local code page.
QString FromChild(const std::string& Text) {
#ifdef _WIN32
    return QString::fromLocal8Bit(Text.data(), static_cast<qsizetype>(Text.size()));
#else
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
#endif
}

std::string ToChild(const QString& Text) {
#ifdef _WIN32
    return Text.toLocal8Bit().toStdString();
#else
    return Text.toUtf8().toStdString();
#endif
}

// Writes runs of text at a cursor, each stretch of one look in one insert:
// a flood of plain lines is one insert per batch.
class TPaneWriter {
public:
    TPaneWriter(QTextCursor& Cursor, const QPalette& Palette) : FCursor(Cursor), FPalette(Palette) {}
    ~TPaneWriter() { Flush(); }

    void Write(TSgrParser& Parser, const std::string& Text) {
        for (const TTextRun& run : Parser.Parse(Text)) {
            if (run.Attributes != FAttributes) Flush();
            FAttributes = run.Attributes;
            FText += FromChild(run.Text);
        }
    }
    void NewLine() { FText += QLatin1Char('\n'); }

private:
    void Flush() {
        if (FText.isEmpty()) return;
        FCursor.insertText(FText, TextFormat(FAttributes, FPalette));
        FText.clear();
    }

    QTextCursor& FCursor;
    const QPalette& FPalette;
    TTextAttributes FAttributes;
    QString FText;
};

template <typename TWidget>
TWidget* Named(TWidget* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

}  // namespace

TConsoleWindow::TConsoleWindow(QWidget* Parent) : QMainWindow(Parent) {
    setWindowTitle(Title);
    FConsole.SetBufferSize(bs8k);

    FCommand = Named(new QLineEdit, "command");
    FCommand->setPlaceholderText(tr("Command line"));
    FStart = Named(new QPushButton(tr("Start")), "start");
    FStop = Named(new QPushButton(tr("Stop")), "stop");
    FStop->setEnabled(false);
    FInterrupt = Named(new QPushButton(tr("Interrupt")), "interrupt");
    FInterrupt->setToolTip(
        tr("What Ctrl+C does in a terminal (Ctrl+C in the input field): the program decides"));
    FInterrupt->setEnabled(false);
    FOutput = Named(new QPlainTextEdit, "output");
    FOutput->setReadOnly(true);
    FOutput->setMaximumBlockCount(MaximumLines);
    FOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    FOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab stops every eight columns, as on a terminal.
    FOutput->setTabStopDistance(8 * QFontMetricsF(FOutput->font()).horizontalAdvance(QLatin1Char(' ')));
    FOutput->setUndoRedoEnabled(false);
    FInput = Named(new QLineEdit, "input");
    FInput->setPlaceholderText(
        tr("Input for the program: Enter sends the line, Ctrl+D ends the input, Ctrl+C interrupts"));
    FInput->setEnabled(false);
    FEndInput = Named(new QPushButton(tr("Send end of input")), "endInput");
    FEndInput->setEnabled(false);
    // The pane's size in characters is the terminal's.
    FOutput->viewport()->installEventFilter(this);
    // A console pane shows a program's blank lines, as a terminal does.
    FConsole.SetKeepEmptyLines(true);

    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(FCommand, 1);
    commandRow->addWidget(FStart);
    commandRow->addWidget(FInterrupt);
    commandRow->addWidget(FStop);
    auto* console = new QVBoxLayout;
    console->addLayout(commandRow);
    console->addWidget(FOutput, 1);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(FInput, 1);
    inputRow->addWidget(FEndInput);
    console->addLayout(inputRow);
    auto* main = new QHBoxLayout;
    main->addLayout(console, 1);
    main->addWidget(BuildSettings());
    auto* central = new QWidget;
    central->setLayout(main);
    setCentralWidget(central);

    FMessage = Named(new QLabel, "message");
    statusBar()->addWidget(FMessage, 1);

    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(FlushInterval);
    connect(&FFlushTimer, &QTimer::timeout, this, &TConsoleWindow::FlushLines);
    connect(FStart, &QPushButton::clicked, this, &TConsoleWindow::Start);
    connect(FCommand, &QLineEdit::returnPressed, this, &TConsoleWindow::Start);
    connect(FStop, &QPushButton::clicked, this, &TConsoleWindow::Stop);
    connect(FInterrupt, &QPushButton::clicked, this, &TConsoleWindow::Interrupt);
    connect(FInput, &QLineEdit::returnPressed, this, &TConsoleWindow::SendInput);
    connect(FEndInput, &QPushButton::clicked, this, &TConsoleWindow::EndInput);
    // Ctrl+D and Ctrl+C in the input field, before the field takes them as
    // its own keys.
    FInput->installEventFilter(this);

    FConsole.SetOnStart([this](TObject*, const std::string& Command) {
        setWindowTitle(FromChild(Command) + QStringLiteral(" - ") + Title);
        ShowMessage(tr("Running"));
    });
    FConsole.SetOnLine([this](TObject*, const std::string& Line) { AppendLine(Line); });
    FConsole.SetOnPending([this](TObject*, const std::string& Text) { ShowPending(Text); });
    FConsole.SetOnPrompt([this](TObject*, const std::string& Line) { ShowPrompt(Line); });
    FConsole.SetOnTimeOut([this](TObject*, bool&) {
        if (FRunState == TRunState::Running) SetRunState(TRunState::Silent);
    });
    // The component's own status ("Normal Thread Termination") is not the
    // program's: the run's end is shown in the user's terms instead.
    FConsole.SetOnError([this](TObject*, const std::string& Error) {
        FRunFailed = true;
        ShowMessage(tr("Error: %1").arg(FromChild(Error)));
    });
    FConsole.SetOnDone([this](TObject*) { RunEnded(); });
}

// Destroying the component ends a run still going; its events stay silent.
TConsoleWindow::~TConsoleWindow() = default;

QWidget* TConsoleWindow::BuildSettings() {
    FPrompt = Named(new QLineEdit, "promptSetting");
    FTimeOut = Named(new QSpinBox, "timeOutSetting");
    FTimeOut->setRange(TimeOutDelayMin, TimeOutDelayMax);
    FTimeOut->setSuffix(tr(" ms"));
    FTimeOut->setValue(FConsole.GetTimeOutDelay());
    FAutoTerminate = Named(new QCheckBox(tr("End when silent")), "autoTerminateSetting");
    FTerminal = Named(new QCheckBox(tr("Terminal")), "terminalSetting");
    FTerminal->setToolTip(tr("Run the program on a terminal of the pane's size, as a person's shell does"));
    FLogFile = Named(new QLineEdit, "logFileSetting");
    FLogFile->setPlaceholderText(tr("none"));
    FDirectory = Named(new QLineEdit, "directorySetting");
    FDirectory->setPlaceholderText(tr("current"));

    auto* form = new QFormLayout;
    form->addRow(tr("Prompt"), FPrompt);
    form->addRow(tr("Time-out"), FTimeOut);
    form->addRow(QString(), FAutoTerminate);
    form->addRow(QString(), FTerminal);
    form->addRow(tr("Log file"), FLogFile);
    form->addRow(tr("Directory"), FDirectory);
    auto* box = Named(new QGroupBox(tr("Settings")), "settings");
    box->setLayout(form);
    box->setMaximumWidth(260);
    return box;
}

void TConsoleWindow::SetCommand(const QString& Command) { FCommand->setText(Command); }

void TConsoleWindow::SetTerminal(bool On) { FTerminal->setChecked(On); }

void TConsoleWindow::SetPrompt(const QString& Prompt) { FPrompt->setText(Prompt); }

void TConsoleWindow::SetEnvironment(const QStringList& Variables) { FVariables = Variables; }

void TConsoleWindow::TypeWhenWaiting(const QStringList& Lines) {
    FTyped.insert(FTyped.end(), Lines.begin(), Lines.end());
}

std::string TConsoleWindow::Environment() const {
    const bool terminal = FTerminal->isChecked();
    if (FVariables.isEmpty() && !terminal) return std::string();
    std::vector<std::string> inherited;
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
        inherited.push_back(ToChild(entry));
    std::vector<std::string> given;
    for (const QString& variable : FVariables) given.push_back(ToChild(variable));
    return ChildEnvironmentBlock(inherited, given, terminal);
}

bool TConsoleWindow::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FOutput->viewport() && Event->type() == QEvent::Resize) FollowPaneSize();
    if (Watched == FInput && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_D && key->modifiers() == Qt::ControlModifier) {
            EndInput();
            return true;
        }
        // With text selected, Ctrl+C copies it, as in any field.
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier &&
            !FInput->hasSelectedText()) {
            Interrupt();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TConsoleWindow::FollowPaneSize() {
    const QFontMetrics metrics(FOutput->font());
    const QRect area = FOutput->viewport()->contentsRect();
    const int margin = 2 * static_cast<int>(FOutput->document()->documentMargin());
    const int columns = (area.width() - margin) / std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    const int rows = (area.height() - margin) / std::max(1, metrics.lineSpacing());
    FConsole.SetTerminalSize(static_cast<std::uint16_t>(std::clamp(columns, 1, 0xFFFF)),
                             static_cast<std::uint16_t>(std::clamp(rows, 1, 0xFFFF)));
}

void TConsoleWindow::Start() {
    // Inside OnDone the run cannot end: start once it has returned.
    if (FInOnDone) {
        QMetaObject::invokeMethod(this, &TConsoleWindow::Start, Qt::QueuedConnection);
        return;
    }
    // A run whose OnDone has returned is gone a moment later.
    while (FRunEnding && FConsole.IsRunning()) Application->HandleMessage();
    if (FConsole.IsRunning() || FCommand->text().trimmed().isEmpty()) return;
    FRunEnding = false;
    FRunFailed = false;
    FOutput->clear();
    FPendingLines.clear();
    FColours.Reset();
    FPromptText.clear();
    FShownPrefix.clear();
    FPromptShown = false;
    FPaneEmpty = true;
    FRunState = TRunState::Running;
    FConsole.SetCommand(ToChild(FCommand->text()));
    FConsole.SetPrompt(ToChild(FPrompt->text()));
    // A person at the window waits for the prompt: it is shown at once.
    FConsole.SetInstantPrompt(!FPrompt->text().isEmpty());
    FConsole.SetTimeOutDelay(static_cast<TTimeOutDelay>(FTimeOut->value()));
    FConsole.SetAutoTerminate(FAutoTerminate->isChecked());
    FConsole.SetLogFile(ToChild(FLogFile->text()));
    FConsole.SetHomeDirectory(ToChild(FDirectory->text()));
    FConsole.SetTerminal(FTerminal->isChecked());
    FConsole.SetTerminalEcho(FTerminal->isChecked());
    FConsole.SetEnvironment(Environment());
    FollowPaneSize();
    FStart->setEnabled(false);
    FStop->setEnabled(true);
    FInterrupt->setEnabled(true);
    FInput->setEnabled(true);
    FEndInput->setEnabled(true);
    FConsole.Start();
}

void TConsoleWindow::Stop() { FConsole.Stop(); }

void TConsoleWindow::Interrupt() { FConsole.Interrupt(); }

void TConsoleWindow::SendInput() {
    const std::string input = ToChild(FInput->text());
    FConsole.WriteLN(input);
    FInput->clear();
    // On a terminal, the terminal or the program echoes what is sent, as
    // it would for a person (a password not at all). On pipes it stands
    // after the prompt, as a terminal's echo would show it; that line is
    // then complete.
    FlushLines();
    if (FPromptShown && !FConsole.GetTerminalEcho()) {
        FColours.Parse(FPromptText);
        QTextCursor cursor(FOutput->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(FromChild(input), TextFormat(Ostrel::TTextAttributes(), FOutput->palette()));
        FShownPrefix += FPromptText;
        FPromptText.clear();
        FPromptShown = false;
    }
    SetRunState(TRunState::Running);
}

std::string TConsoleWindow::Unshown(const std::string& Text) const {
    if (!FShownPrefix.empty() && Text.compare(0, FShownPrefix.size(), FShownPrefix) == 0)
        return Text.substr(FShownPrefix.size());
    return Text;
}

void TConsoleWindow::EndInput() {
    if (!FConsole.IsRunning() || !FInput->isEnabled()) return;
    FConsole.CloseInput();
    FInput->setEnabled(false);
    FEndInput->setEnabled(false);
    SetRunState(TRunState::Running);
}

void TConsoleWindow::ShowMessage(const QString& Text) { FMessage->setText(Text); }

void TConsoleWindow::SetRunState(TRunState State) {
    FRunState = State;
    if (State == TRunState::Running) ShowMessage(tr("Running"));
    if (State == TRunState::Silent) ShowMessage(tr("Waiting for output"));
}

void TConsoleWindow::AppendLine(const std::string& Line) {
    // The line completes the text the program waited after; of a prompt
    // answered, only what follows the answer is new.
    FPromptText.clear();
    if (FRunState != TRunState::Running) SetRunState(TRunState::Running);
    const std::string unshown = Unshown(Line);
    const bool answered = !FShownPrefix.empty() && unshown.size() < Line.size();
    FShownPrefix.clear();
    if (answered && unshown.empty()) return;
    FPendingLines.push_back(unshown);
    // Beyond what the pane keeps, older lines would scroll away unseen.
    if (FPendingLines.size() > MaximumLines) FPendingLines.pop_front();
    if (!FFlushTimer.isActive()) FFlushTimer.start();
}

void TConsoleWindow::ShowPending(const std::string& Text) {
    FPromptText = Unshown(Text);
    FlushLines();
    TypeNext();
}

void TConsoleWindow::ShowPrompt(const std::string& Line) {
    FRunState = TRunState::AtPrompt;
    ShowMessage(tr("Prompt: %1").arg(FromChild(Line)));
    FInput->setFocus();
}

void TConsoleWindow::TypeNext() {
    if (FTyped.empty() || !FInput->isEnabled()) return;
    FInput->setText(FTyped.front());
    FTyped.pop_front();
    SendInput();
}

void TConsoleWindow::FlushLines() {
    FFlushTimer.stop();
    if (FPendingLines.empty() && FPromptText.empty() && !FPromptShown) return;
    QScrollBar* scroll = FOutput->verticalScrollBar();
    const bool atEnd = scroll->value() == scroll->maximum();
    // A batch that fills the pane replaces it: cheaper than appending what
    // would scroll away at once.
    if (FPendingLines.size() >= MaximumLines) {
        FOutput->clear();
        FPromptShown = false;
        FPaneEmpty = true;
    }
    QTextCursor cursor(FOutput->document());
    cursor.movePosition(QTextCursor::End);
    // The prompt shown last gives way to the line that it began.
    if (FPromptShown) {
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    bool newBlock = !FPaneEmpty && !FPromptShown;
    {
        TPaneWriter writer(cursor, FOutput->palette());
        for (const std::string& line : FPendingLines) {
            if (newBlock) writer.NewLine();
            writer.Write(FColours, line);
            newBlock = true;
        }
        FPromptShown = !FPromptText.empty();
        if (FPromptShown) {
            if (newBlock) writer.NewLine();
            // Read ahead on a copy: the text comes again as the start of its line.
            TSgrParser ahead = FColours;
            writer.Write(ahead, FPromptText);
            newBlock = true;
        }
    }
    FPendingLines.clear();
    FPaneEmpty = FPaneEmpty && !newBlock;
    if (atEnd) scroll->setValue(scroll->maximum());
}

QString TConsoleWindow::EndOfRun(int ExitCode) const {
    // -9: the run ended the program (Stop, End when silent, a time-out).
    if (ExitCode == -9) return tr("Stopped");
#ifndef _WIN32
    if (ExitCode < 0) return tr("Ended by signal %1").arg(-ExitCode);
#endif
    return tr("Exited with status %1").arg(ExitCode);
}

void TConsoleWindow::RunEnded() {
    FRunEnding = true;
    FlushLines();
    const int exitCode = FConsole.GetExitCode();
    // The run's end, said once; a run that failed keeps its error.
    if (!FRunFailed) ShowMessage(EndOfRun(exitCode));
    setWindowTitle(Title);
    FStart->setEnabled(true);
    FStop->setEnabled(false);
    FInterrupt->setEnabled(false);
    FInput->setEnabled(false);
    FEndInput->setEnabled(false);
    FInOnDone = true;
    emit RunFinished(exitCode);
    FInOnDone = false;
}
