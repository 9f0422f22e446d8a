// The Windows build's waits, under Wine: the component beside three hosts
// of plain calls: one on CreatePipe with blocking ReadFile, one on an
// overlapped named pipe that it waits on, and one whose second thread
// waits on that pipe and hands each line to the host's thread through an
// event, as a worker hands lines to a GUI thread. Each scenario runs the
// test child; repetitions alternate the four, and the table shows
// medians, each with its quartiles beneath.
//
//   ostrel-bench-windows [--repetitions N] [--smoke] [--only NAME]
// --only runs the scenarios whose name begins with NAME.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ostrel/ostrel.hpp>

namespace {

using namespace Ostrel;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) {
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

std::string ChildCommand(const std::vector<std::string>& Script) {
    std::string line = std::string("\"") + OSTREL_BENCH_CHILD + "\"";
    for (const std::string& word : Script) line += " \"" + word + "\"";
    return line;
}

// Voluntary context switches, read from Linux's /proc through Wine's
// drive of the root: of all this process's threads, and of Wine's
// server, which every pipe call and wait goes through.
std::string ProcFile(const std::string& Path) {
    const HANDLE file = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

std::vector<std::string> ProcEntries(const std::string& Directory) {
    std::vector<std::string> entries;
    WIN32_FIND_DATAA entry;
    const HANDLE find = FindFirstFileA((Directory + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        if (entry.cFileName[0] != '.') entries.push_back(Directory + "\\" + entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return entries;
}

long SwitchesOfTasks(const std::string& Process) {
    long total = 0;
    for (const std::string& task : ProcEntries(Process + "\\task")) {
        const std::string status = ProcFile(task + "\\status");
        const auto at = status.find("voluntary_ctxt_switches:");
        if (at != std::string::npos) total += std::atol(status.c_str() + at + 24);
    }
    return total;
}

// Wine's server, one thread whose id is its process's: /proc/self is the
// server's where Wine looks at files in its server.
std::string WineServer() {
    const std::vector<std::string> tasks = ProcEntries("Z:\\proc\\self\\task");
    if (tasks.empty()) return std::string();
    return "Z:\\proc" + tasks.front().substr(tasks.front().rfind('\\'));
}

// The Linux process of this program, whose command line Wine starts with
// the program's path.
std::string ThisProcess() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    for (const std::string& process : ProcEntries("Z:\\proc")) {
        if (ProcFile(process + "\\cmdline").rfind(path, 0) == 0) return process;
    }
    return std::string();
}

struct TFigures {
    double Seconds = 0;
    double HostWakeupsPerSecond = 0;
    double ServerWakeupsPerSecond = 0;
};

// Wake-ups over a window of a silence that a second thread spends in
// Sleep: its own two are left out.
TFigures CountWakeups(DWORD WindowMs) {
    static const std::string server = WineServer();
    static const std::string host = ThisProcess();
    const long hostBefore = SwitchesOfTasks(host);
    const long serverBefore = SwitchesOfTasks(server);
    Sleep(WindowMs);
    const long hostCount = SwitchesOfTasks(host) - hostBefore - 2;
    const long serverCount = SwitchesOfTasks(server) - serverBefore;
    TFigures figures;
    figures.HostWakeupsPerSecond = std::max(0L, hostCount) * 1000.0 / WindowMs;
    figures.ServerWakeupsPerSecond = serverCount * 1000.0 / WindowMs;
    return figures;
}

enum THostKind { hkComponent, hkBlockingRead, hkOverlappedRead, hkHandedOver, HostKinds };

// The plain hosts' child: its standard handles the pipes' other ends.
struct TPlainChild {
    PROCESS_INFORMATION Info{};
    HANDLE Input = nullptr;
    HANDLE Output = nullptr;
    bool Overlapped = false;
    OVERLAPPED Read{};
    OVERLAPPED WriteDone{};
    // hkHandedOver: the reader thread releases the semaphore once for each
    // line and once at the end of the output.
    HANDLE Reader = nullptr;
    HANDLE LinesRead = nullptr;
    std::atomic<int> Lines{0};
    int LinesTaken = 0;

    TPlainChild(const std::vector<std::string>& Script, THostKind Kind) : Overlapped(Kind != hkBlockingRead) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE childOutput = nullptr;
        HANDLE childInput = nullptr;
        if (Overlapped) {
            static int serial = 0;
            const std::string name = "\\\\.\\pipe\\ostrel-bench-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(++serial);
            Output = CreateNamedPipeA((name + "o").c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE, 1, 65536, 65536, 0, nullptr);
            childOutput =
                CreateFileA((name + "o").c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
            Input = CreateNamedPipeA((name + "i").c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE, 1, 65536, 65536, 0, nullptr);
            childInput =
                CreateFileA((name + "i").c_str(), GENERIC_READ, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
            Read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            WriteDone.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        } else {
            CreatePipe(&Output, &childOutput, &inheritable, 65536);
            CreatePipe(&childInput, &Input, &inheritable, 65536);
            SetHandleInformation(Output, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(Input, HANDLE_FLAG_INHERIT, 0);
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = childOutput;
        std::string commandLine = ChildCommand(Script);
        // As the component does, a start that Wine failed before the child
        // ran (ERROR_INTERNAL_ERROR, under load) is made again.
        BOOL created = FALSE;
        for (int attempt = 0; attempt < 3 && !created; ++attempt) {
            created = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &Info);
            if (!created && GetLastError() != ERROR_INTERNAL_ERROR) break;
        }
        if (!created)
            throw std::runtime_error("cannot start the child: error " + std::to_string(GetLastError()));
        CloseHandle(childInput);
        CloseHandle(childOutput);
        if (Kind != hkHandedOver) return;
        LinesRead = CreateSemaphoreA(nullptr, 0, 1 << 30, nullptr);
        Reader = CreateThread(
            nullptr, 0,
            [](void* Child) -> DWORD {
                auto* child = static_cast<TPlainChild*>(Child);
                while (child->ReadLineFromPipe()) {
                    ++child->Lines;
                    ReleaseSemaphore(child->LinesRead, 1, nullptr);
                }
                ReleaseSemaphore(child->LinesRead, 1, nullptr);
                return 0;
            },
            this, 0, nullptr);
    }

    ~TPlainChild() {
        CloseInput();
        if (Reader) {
            WaitForSingleObject(Reader, INFINITE);
            CloseHandle(Reader);
            CloseHandle(LinesRead);
        }
        CloseHandle(Output);
        WaitForSingleObject(Info.hProcess, INFINITE);
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
        if (Read.hEvent) CloseHandle(Read.hEvent);
        if (WriteDone.hEvent) CloseHandle(WriteDone.hEvent);
    }

    void CloseInput() {
        if (Input) CloseHandle(Input);
        Input = nullptr;
    }

    void Write(const std::string& Text) {
        DWORD written = 0;
        if (!Overlapped) {
            WriteFile(Input, Text.data(), static_cast<DWORD>(Text.size()), &written, nullptr);
            return;
        }
        if (!WriteFile(Input, Text.data(), static_cast<DWORD>(Text.size()), nullptr, &WriteDone))
            GetOverlappedResult(Input, &WriteDone, &written, TRUE);
    }

    // Reads until a line end: false at the end of the output.
    bool ReadLine() {
        if (!Reader) return ReadLineFromPipe();
        WaitForSingleObject(LinesRead, INFINITE);
        if (LinesTaken == Lines) return false;
        ++LinesTaken;
        return true;
    }

    bool ReadLineFromPipe() {
        char buffer[4096];
        for (;;) {
            DWORD got = 0;
            if (Overlapped) {
                if (!ReadFile(Output, buffer, sizeof buffer, nullptr, &Read)) {
                    if (GetLastError() != ERROR_IO_PENDING) return false;
                    WaitForSingleObject(Read.hEvent, INFINITE);
                }
                if (!GetOverlappedResult(Output, &Read, &got, FALSE)) return false;
            } else if (!ReadFile(Output, buffer, sizeof buffer, &got, nullptr)) {
                return false;
            }
            if (got > 0 && buffer[got - 1] == '\n') return true;
        }
    }
};

void ServeUntil(const std::function<bool()>& Done) {
    while (!Done()) Application->HandleMessage();
}

// A component with the test child's script.
struct THost {
    TQuaybridge Console{nullptr};
    int Lines = 0;
    bool Done = false;

    explicit THost(const std::vector<std::string>& Script) {
        Console.SetCommand(ChildCommand(Script));
        Console.SetOnLine([this](TObject*, const std::string&) { ++Lines; });
        Console.SetOnError([](TObject*, const std::string& Text) { throw std::runtime_error(Text); });
        Console.SetOnDone([this](TObject*) { Done = true; });
    }
};

// Ping-pong: each echo answered at once, from OnLine.
TFigures PingPong(int Kind, int Rounds) {
    const auto start = Clock::now();
    if (Kind == hkComponent) {
        THost host({"echolines"});
        host.Console.SetOnLine([&](TObject*, const std::string&) {
            if (++host.Lines < Rounds)
                host.Console.WriteLN("ping");
            else
                host.Console.CloseInput();
        });
        host.Console.Start();
        host.Console.WriteLN("ping");
        ServeUntil([&] { return host.Done; });
    } else {
        TPlainChild child({"echolines"}, static_cast<THostKind>(Kind));
        for (int i = 0; i < Rounds; ++i) {
            child.Write("ping\n");
            child.ReadLine();
        }
        child.CloseInput();
    }
    TFigures figures;
    figures.Seconds = SecondsSince(start);
    return figures;
}

// Each line written 10 ms after the echo of the one before: the time from
// the write to its echo, summed.
TFigures LateWrites(int Kind, int Rounds) {
    double seconds = 0;
    if (Kind == hkComponent) {
        THost host({"echolines"});
        host.Console.Start();
        for (int i = 0; i < Rounds; ++i) {
            const int before = host.Lines;
            const auto start = Clock::now();
            host.Console.WriteLN("ping");
            ServeUntil([&] { return host.Lines > before; });
            seconds += SecondsSince(start);
            Sleep(10);
        }
        host.Console.CloseInput();
        ServeUntil([&] { return host.Done; });
    } else {
        TPlainChild child({"echolines"}, static_cast<THostKind>(Kind));
        for (int i = 0; i < Rounds; ++i) {
            const auto start = Clock::now();
            child.Write("ping\n");
            child.ReadLine();
            seconds += SecondsSince(start);
            Sleep(10);
        }
        child.CloseInput();
    }
    TFigures figures;
    figures.Seconds = seconds / Rounds;
    return figures;
}

// Start to the first line, per run.
TFigures Starts(int Kind, int Runs) {
    double seconds = 0;
    for (int run = 0; run < Runs; ++run) {
        const auto start = Clock::now();
        if (Kind == hkComponent) {
            THost host({"print", "ready\\n"});
            host.Console.Start();
            ServeUntil([&] { return host.Lines > 0 || host.Done; });
            seconds += SecondsSince(start);
            ServeUntil([&] { return host.Done && !host.Console.IsRunning(); });
        } else {
            TPlainChild child({"print", "ready\\n"}, static_cast<THostKind>(Kind));
            child.ReadLine();
            seconds += SecondsSince(start);
        }
    }
    TFigures figures;
    figures.Seconds = seconds / Runs;
    return figures;
}

// A silent child: wake-ups over the middle of its silence.
TFigures Silence(int Kind, DWORD SilenceMs) {
    const std::vector<std::string> script{"sleep", std::to_string(SilenceMs)};
    TFigures figures;
    const DWORD edge = SilenceMs / 10;
    if (Kind == hkComponent) {
        THost host(script);
        host.Console.SetTimeOutDelay(10000);
        host.Console.Start();
        // The GUI thread serves the run meanwhile: the count is taken in a
        // thread of its own.
        std::pair<TFigures*, DWORD> sample{&figures, SilenceMs};
        HANDLE sampler = CreateThread(
            nullptr, 0,
            [](void* Sample) -> DWORD {
                auto* window = static_cast<std::pair<TFigures*, DWORD>*>(Sample);
                Sleep(window->second / 10);
                *window->first = CountWakeups(window->second - 2 * (window->second / 10));
                return 0;
            },
            &sample, 0, nullptr);
        ServeUntil([&] { return host.Done; });
        WaitForSingleObject(sampler, INFINITE);
        CloseHandle(sampler);
    } else {
        TPlainChild child(script, static_cast<THostKind>(Kind));
        Sleep(edge);
        // The host blocks in its read meanwhile: a thread of its own.
        HANDLE reader = CreateThread(
            nullptr, 0,
            [](void* Child) -> DWORD {
                static_cast<TPlainChild*>(Child)->ReadLine();
                return 0;
            },
            &child, 0, nullptr);
        figures = CountWakeups(SilenceMs - 2 * edge);
        WaitForSingleObject(reader, INFINITE);
        CloseHandle(reader);
    }
    return figures;
}

// The value at Fraction of the way through Values, sorted.
double Quantile(std::vector<double> Values, double Fraction) {
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    return Values[static_cast<std::size_t>(Fraction * (Values.size() - 1) + 0.5)];
}

// The median of each repetition's own ratio of Part to Whole: the hosts of
// one repetition run within seconds of each other, while the machine's
// pace may move more than that from one repetition to the next.
std::string Ratio(const std::vector<double>& Part, const std::vector<double>& Whole) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < Part.size() && i < Whole.size(); ++i) {
        if (Whole[i] > 0) ratios.push_back(Part[i] / Whole[i]);
    }
    char text[16] = "-";
    if (!ratios.empty()) std::snprintf(text, sizeof text, "%.2f", Quantile(ratios, 0.5));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 5;
    bool smoke = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") smoke = true;
        if (arg == "--repetitions" && i + 1 < argc) repetitions = std::atoi(argv[++i]);
        if (arg == "--only" && i + 1 < argc) only = argv[++i];
    }
    if (smoke) repetitions = 1;
    const int rounds = smoke ? 50 : 2000;
    const int lateRounds = smoke ? 10 : 200;
    const int runs = smoke ? 5 : 100;
    const DWORD silenceMs = smoke ? 500 : 3000;

    struct TFigure {
        const char* Name;
        const char* Unit;
        double Scale;
        double TFigures::*Member;
        double Target;  // the most component / blocking ReadFile may be; 0: none
    };
    struct TRow {
        std::function<TFigures(int Kind)> Run;
        std::vector<TFigure> Figures;
    };
    const std::vector<TRow> rows = {
        {[&](int Kind) { return PingPong(Kind, rounds); },
         {{"ping-pong", "ms", 1000, &TFigures::Seconds, 1.2}}},
        {[&](int Kind) { return LateWrites(Kind, lateRounds); },
         {{"late-write round trip", "ms", 1000, &TFigures::Seconds, 1.2}}},
        {[&](int Kind) { return Starts(Kind, runs); },
         {{"start to first line", "ms", 1000, &TFigures::Seconds, 1.05}}},
        {[&](int Kind) { return Silence(Kind, silenceMs); },
         {{"silent child: host wake-ups", "/s", 1, &TFigures::HostWakeupsPerSecond, 0},
          {"silent child: server wake-ups", "/s", 1, &TFigures::ServerWakeupsPerSecond, 0}}},
    };
    std::printf(
        "medians of %d interleaved repetition(s), quartiles beneath; ratios of the component to\n"
        "blocking ReadFile, to the overlapped pipe and to the host of two threads (medians of each\n"
        "repetition's own ratio); two/Read: the host of two threads to blocking ReadFile, the\n"
        "least a design with a worker thread reaches\n",
        repetitions);
    std::printf("%-30s %14s %14s %14s %14s %6s %6s %6s %8s %9s\n", "scenario", "component", "ReadFile",
                "overlapped", "two threads", "/Read", "/over", "/two", "target", "two/Read");
    for (const TRow& row : rows) {
        if (std::string(row.Figures.front().Name).rfind(only, 0) != 0) continue;
        std::vector<TFigures> measured[HostKinds];
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (int kind = 0; kind < HostKinds; ++kind) measured[kind].push_back(row.Run(kind));
        }
        for (const TFigure& figure : row.Figures) {
            std::vector<double> values[HostKinds];
            std::string line;
            std::string quartiles;
            for (int kind = 0; kind < HostKinds; ++kind) {
                for (const TFigures& run : measured[kind])
                    values[kind].push_back(run.*figure.Member * figure.Scale);
                char text[48];
                std::snprintf(text, sizeof text, " %11.3f %-2s", Quantile(values[kind], 0.5), figure.Unit);
                line += text;
                std::snprintf(text, sizeof text, " %6.3f-%-7.3f", Quantile(values[kind], 0.25),
                              Quantile(values[kind], 0.75));
                quartiles += text;
            }
            char target[16] = "-";
            if (figure.Target > 0) std::snprintf(target, sizeof target, "<= %.2f", figure.Target);
            std::printf("%-30s%s %6s %6s %6s %8s %9s\n", figure.Name, line.c_str(),
                        Ratio(values[hkComponent], values[hkBlockingRead]).c_str(),
                        Ratio(values[hkComponent], values[hkOverlappedRead]).c_str(),
                        Ratio(values[hkComponent], values[hkHandedOver]).c_str(), target,
                        Ratio(values[hkHandedOver], values[hkBlockingRead]).c_str());
            std::printf("%-30s%s\n", "", quartiles.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
