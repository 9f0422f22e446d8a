// The child the tests start: runs the script of actions given as its
// arguments, in order, then exits 0.
//
//   print TEXT, err TEXT    TEXT (escapes \r \n \t \0 \\ \xHH) to stdout or
//                           stderr, in one write
//   repeat N TEXT           TEXT N times, in large writes
//   bytes N [CHAR]          N bytes of CHAR (default x), in large writes
//   lines N                 "1\n" to "N\n", in large writes
//   noise N SEED            N pseudo-random bytes of every value
//   chatter N SEED          N lines "K:PAYLOAD\n", K from 1, PAYLOAD
//                           K * 7919 % 300 letters 'a' + K % 26; in
//                           writes of random sizes, with random pauses
//                           of up to 3 ms after some
//   sleep MS, exit CODE
//   echo                    stdin to stdout until the end of input
//   echolines               each stdin line (CR LF or LF) back with "\n"
//   count-stdin             the number of stdin bytes, + "\n"
//   wait-stdin              wait for the end of stdin
//   ask N TEXT              N times: TEXT (after a line end, but the first)
//                           in one write, then a line of stdin; then a line
//                           end
//   touch PATH              create the file PATH (empty)
//   open-read PATH, open-write PATH
//                           open the existing file PATH and close it;
//                           "opened\n", or "refused CODE\n" with the
//                           system's error code
//   env, cwd, fds, pid      environment entries, directory, open
//                           descriptors, own pid, each line + "\n"
//   args WORD...            each argv entry in brackets, + "\n"; the words
//                           after it are only shown, never run
//   ignore-signals          ignore SIGTERM, SIGHUP and SIGINT
//   catch-interrupt         count interrupts (SIGINT; CTRL_C and CTRL_BREAK
//                           on Windows) from now on
//   wait-interrupt          wait until one has been counted, print
//                           "interrupted\n"
//   close-stdin             close stdin
//   close-stdout            close stdout and stderr
//   spawn-grandchild ACTION... [-- ACTION...]
//                           start this program with the actions up to "--"
//                           (or all that remain) as its script, print
//                           "grandchild PID\n" and go on after the "--"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "system.hpp"

namespace {

using TestChild::WriteAll;

constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void Die(const std::string& message) {
    const std::string text = "test-child: " + message + "\n";
    WriteAll(2, text.data(), text.size());
    std::exit(2);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            decoded += text[i];
            continue;
        }
        const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        ++i;
        switch (kind) {
            case 'r':
                decoded += '\r';
                break;
            case 'n':
                decoded += '\n';
                break;
            case 't':
                decoded += '\t';
                break;
            case '0':
                decoded += '\0';
                break;
            case '\\':
                decoded += '\\';
                break;
            case 'x': {
                const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) Die("bad \\x escape in " + text);
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                Die("bad escape in " + text);
        }
    }
    return decoded;
}

long long Number(const std::string& text) {
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < 0) Die("not a number: " + text);
    return number;
}

// Collects output and writes it in large pieces.
class ChunkedWriter {
public:
    void Add(const char* data, std::size_t size) {
        buffer_.append(data, size);
        if (buffer_.size() >= kChunk) Flush();
    }
    void Add(char c) { Add(&c, 1); }
    void Add(const std::string& text) { Add(text.data(), text.size()); }

    ~ChunkedWriter() { Flush(); }

private:
    void Flush() {
        if (!WriteAll(1, buffer_.data(), buffer_.size())) std::exit(1);
        buffer_.clear();
    }

    std::string buffer_;
};

void Print(int fd, const std::string& text) {
    if (!WriteAll(fd, text.data(), text.size())) std::exit(1);
}

void Echo() {
    char buffer[kChunk];
    long got;
    while ((got = TestChild::ReadSome(0, buffer, sizeof buffer)) > 0)
        Print(1, std::string(buffer, static_cast<std::size_t>(got)));
}

void EchoLines() {
    char buffer[kChunk];
    std::string line;
    long got;
    while ((got = TestChild::ReadSome(0, buffer, sizeof buffer)) > 0) {
        for (long i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Print(1, line + "\n");
            line.clear();
        }
    }
    if (!line.empty()) Print(1, line + "\n");
}

long long CountStdin() {
    char buffer[kChunk];
    long long total = 0;
    long got;
    while ((got = TestChild::ReadSome(0, buffer, sizeof buffer)) > 0) total += got;
    return total;
}

void Noise(long long count, std::uint64_t seed) {
    ChunkedWriter out;
    std::uint64_t state = seed;
    for (long long i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        out.Add(static_cast<char>(state >> 56));
    }
}

// The pseudo-random source of chatter's cuts and pauses.
std::uint64_t NextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
}

void Chatter(long long count, std::uint64_t seed) {
    std::uint64_t state = seed;
    std::string pending;
    for (long long k = 1; k <= count; ++k) {
        const auto length = static_cast<std::size_t>(k * 7919 % 300);
        pending += std::to_string(k) + ":" + std::string(length, static_cast<char>('a' + k % 26)) + "\n";
        while (pending.size() > 4096 || (k == count && !pending.empty())) {
            const std::size_t piece = std::min<std::size_t>(pending.size(), 1 + NextRandom(state) % 4096);
            Print(1, pending.substr(0, piece));
            pending.erase(0, piece);
            if (NextRandom(state) % 8 == 0) TestChild::SleepMs(static_cast<long>(NextRandom(state) % 4));
        }
    }
}

// Reads up to and with the next line end; false at the end of input.
bool ReadLine() {
    char c = 0;
    while (TestChild::ReadSome(0, &c, 1) == 1) {
        if (c == '\n') return true;
    }
    return false;
}

void Ask(long long count, const std::string& text) {
    for (long long i = 0; i < count; ++i) {
        Print(1, (i > 0 ? "\n" : "") + text);
        if (!ReadLine()) break;
    }
    Print(1, "\n");
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

class Script {
public:
    Script(int argc, char** argv)
        : argv0_(argc > 0 ? argv[0] : "ostrel-test-child"),
          words_(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv) {}

    void Run() {
        while (next_ < words_.size()) RunAction(words_[next_++]);
    }

private:
    const std::string& Argument(const std::string& action) {
        if (next_ >= words_.size()) Die(action + " needs an argument");
        return words_[next_++];
    }

    void RunAction(const std::string& action) {
        if (action == "print" || action == "err") {
            Print(action == "print" ? 1 : 2, Decode(Argument(action)));
        } else if (action == "sleep") {
            TestChild::SleepMs(static_cast<long>(Number(Argument(action))));
        } else if (action == "exit") {
            std::exit(static_cast<int>(Number(Argument(action))));
        } else if (action == "repeat") {
            const long long count = Number(Argument(action));
            const std::string text = Decode(Argument(action));
            ChunkedWriter out;
            for (long long i = 0; i < count; ++i) out.Add(text);
        } else if (action == "bytes") {
            const long long count = Number(Argument(action));
            char fill = 'x';
            if (next_ < words_.size() && words_[next_].size() == 1) fill = words_[next_++][0];
            const std::string block(kChunk, fill);
            ChunkedWriter out;
            for (long long left = count; left > 0; left -= static_cast<long long>(kChunk))
                out.Add(block.data(), std::min<std::size_t>(block.size(), static_cast<std::size_t>(left)));
        } else if (action == "lines") {
            const long long count = Number(Argument(action));
            ChunkedWriter out;
            for (long long i = 1; i <= count; ++i) out.Add(std::to_string(i) + "\n");
        } else if (action == "noise") {
            const long long count = Number(Argument(action));
            Noise(count, static_cast<std::uint64_t>(Number(Argument(action))));
        } else if (action == "chatter") {
            const long long count = Number(Argument(action));
            Chatter(count, static_cast<std::uint64_t>(Number(Argument(action))));
        } else if (action == "echo") {
            Echo();
        } else if (action == "echolines") {
            EchoLines();
        } else if (action == "count-stdin") {
            Print(1, std::to_string(CountStdin()) + "\n");
        } else if (action == "ask") {
            const long long count = Number(Argument(action));
            Ask(count, Decode(Argument(action)));
        } else if (action == "wait-stdin") {
            CountStdin();
        } else if (action == "touch") {
            std::FILE* file = std::fopen(Argument(action).c_str(), "w");
            if (file == nullptr) Die("cannot create a file");
            std::fclose(file);
        } else if (action == "open-read" || action == "open-write") {
            const long error = TestChild::OpenExisting(Argument(action), action == "open-write");
            Print(1, error == 0 ? std::string("opened\n") : "refused " + std::to_string(error) + "\n");
        } else if (action == "env") {
            std::string text;
            for (const std::string& entry : TestChild::EnvironmentEntries()) text += entry + "\n";
            Print(1, text);
        } else if (action == "cwd") {
            Print(1, TestChild::CurrentDirectory() + "\n");
        } else if (action == "fds") {
            std::vector<int> fds = TestChild::OpenDescriptors();
            std::sort(fds.begin(), fds.end());
            std::vector<std::string> numbers;
            for (const int fd : fds) numbers.push_back(std::to_string(fd));
            Print(1, Join(numbers, " ") + "\n");
        } else if (action == "startup") {
            Print(1, TestChild::StartupDetails() + "\n");
        } else if (action == "pid") {
            Print(1, std::to_string(TestChild::OwnPid()) + "\n");
        } else if (action == "args") {
            std::string text = "[" + argv0_ + "]";
            for (const std::string& word : words_) text += "[" + word + "]";
            Print(1, text + "\n");
            next_ = words_.size();
        } else if (action == "ignore-signals") {
            TestChild::IgnoreTerminationSignals();
        } else if (action == "catch-interrupt") {
            TestChild::CatchInterrupt();
        } else if (action == "wait-interrupt") {
            while (TestChild::InterruptsCaught() == 0) TestChild::SleepMs(1);
            Print(1, "interrupted\n");
        } else if (action == "close-stdin") {
            TestChild::CloseStandardInput();
        } else if (action == "close-stdout") {
            TestChild::CloseStandardOutput();
        } else if (action == "spawn-grandchild") {
            SpawnGrandchild();
        } else {
            Die("unknown action " + action);
        }
    }

    void SpawnGrandchild() {
        const auto separator =
            std::find(words_.begin() + static_cast<long>(next_), words_.end(), std::string("--"));
        const std::vector<std::string> script(words_.begin() + static_cast<long>(next_), separator);
        next_ = separator == words_.end() ? words_.size()
                                          : static_cast<std::size_t>(separator - words_.begin()) + 1;
        const long pid = TestChild::StartCopy(argv0_.c_str(), script);
        if (pid < 0) Die("cannot start a grandchild");
        Print(1, "grandchild " + std::to_string(pid) + "\n");
    }

    std::string argv0_;
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Script(argc, argv).Run();
    return 0;
}
