// The peer: Qt's QProcess in Qt's event loop, doing the work the component
// does in the same scenarios, lines counted as the component counts them.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

#include "measure.hpp"
#include "scenario.hpp"

namespace OstrelBench {

namespace {

// Lines end at CR or LF; empty ones are not counted. The text after the
// last line end waits for its end.
struct TLineCutter {
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
    QByteArray Tail;

    void Feed(const QByteArray& Data) {
        Tail += Data;
        qsizetype start = 0;
        for (qsizetype i = 0; i < Tail.size(); ++i) {
            if (Tail[i] != '\n' && Tail[i] != '\r') continue;
            if (i > start) {
                ++Lines;
                Bytes += static_cast<std::uint64_t>(i - start);
            }
            start = i + 1;
        }
        Tail.remove(0, start);
    }
};

// Qt's event loop, and a child that runs in it.
struct TQtChild {
    int Argc = 1;
    char Name[16] = "ostrel-bench";
    char* Argv[2] = {Name, nullptr};
    QCoreApplication App{Argc, Argv};
    QProcess Process;

    TQtChild() {
        Process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&Process, &QProcess::errorOccurred, &App, [this](QProcess::ProcessError Error) {
            if (Error == QProcess::FailedToStart) App.quit();
        });
    }
};

QStringList Arguments(const TWorkload& Work) {
    QStringList arguments;
    for (std::size_t i = 1; i < Work.Child.size(); ++i) arguments << QString::fromStdString(Work.Child[i]);
    return arguments;
}

// Start to the prompt after the last answer, the prompt matched in
// readyRead as it comes.
TResult Prompts(const TWorkload& Work) {
    TQtChild qt;
    QProcess& process = qt.Process;
    TLineCutter cutter;
    TResult result;
    TMeter meter;
    int answered = 0;
    bool finished = false;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        cutter.Feed(process.readAllStandardOutput());
        if (finished || !cutter.Tail.endsWith(">>> ")) return;
        if (answered < Work.Rounds) {
            process.write(QByteArray::fromStdString(PromptAnswerInput(answered++)));
            return;
        }
        meter.End(result);
        finished = true;
        process.kill();
    });
    QObject::connect(&process, &QProcess::finished, &qt.App, &QCoreApplication::quit);
    meter.Begin();
    process.start(QString::fromStdString(Work.Child[0]), Arguments(Work));
    qt.App.exec();
    if (!finished) throw std::runtime_error("the interpreter ended before its last prompt");
    result.Lines = cutter.Lines;
    result.Bytes = cutter.Bytes;
    return result;
}

// Whole runs one after another: each start once the run before finished.
TResult Runs(const TWorkload& Work) {
    TQtChild qt;
    QProcess& process = qt.Process;
    const QString program = QString::fromStdString(Work.Child[0]);
    const QStringList arguments = Arguments(Work);
    TLineCutter cutter;
    TResult result;
    TMeter meter;
    int runs = 0;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { cutter.Feed(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::finished, &qt.App, [&] {
        cutter.Feed(process.readAllStandardOutput());
        if (++runs < Work.Rounds) {
            process.start(program, arguments);
            return;
        }
        meter.End(result);
        qt.App.quit();
    });
    meter.Begin();
    process.start(program, arguments);
    qt.App.exec();
    result.Lines = cutter.Lines;
    result.Bytes = cutter.Bytes;
    return result;
}

// Many children at once in the one event loop, each read as it comes.
TResult Consoles(const TWorkload& Work) {
    TQtChild qt;
    const QString program = QString::fromStdString(Work.Child[0]);
    const QStringList arguments = Arguments(Work);
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<TLineCutter> cutters(static_cast<std::size_t>(Work.Rounds));
    TResult result;
    TMeter meter;
    int finished = 0;
    for (int i = 0; i < Work.Rounds; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess* process = processes.back().get();
        TLineCutter* cutter = &cutters[static_cast<std::size_t>(i)];
        process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(process, &QProcess::readyReadStandardOutput,
                         [process, cutter] { cutter->Feed(process->readAllStandardOutput()); });
        QObject::connect(process, &QProcess::finished, &qt.App, [&, process, cutter] {
            cutter->Feed(process->readAllStandardOutput());
            if (++finished == Work.Rounds) qt.App.quit();
        });
    }
    meter.Begin();
    for (auto& process : processes) process->start(program, arguments);
    qt.App.exec();
    meter.End(result);
    for (const TLineCutter& cutter : cutters) {
        result.Lines += cutter.Lines;
        result.Bytes += cutter.Bytes;
    }
    return result;
}

}  // namespace

bool HasQProcess() { return true; }

TResult RunQProcess(const std::string& Scenario, const TWorkload& Work) {
    if (Scenario == "prompt" || Scenario == "promptsilence") return Prompts(Work);
    if (Scenario == "runs") return Runs(Work);
    if (Scenario == "consoles" || Scenario == "consolesshort") return Consoles(Work);
    throw std::invalid_argument("no QProcess peer for " + Scenario);
}

}  // namespace OstrelBench
