/*
 * Expands %d and %s, each with an optional width, from a list of typed arguments, and throws
 * EConvertError when a specifier and its argument do not fit.
 */
#include "ostrel/runtime/exceptions.hpp"

#include <cctype>
#include <vector>

namespace Ostrel {

std::string Format(const std::string& Fmt, std::initializer_list<TVarRec> Args) {
    std::vector<const TVarRec*> args;
    for (const TVarRec& arg : Args) args.push_back(&arg);
    std::string result;
    std::size_t next = 0;
    for (std::size_t i = 0; i < Fmt.size(); ++i) {
        if (Fmt[i] != '%') {
            result += Fmt[i];
            continue;
        }
        if (i + 1 < Fmt.size() && Fmt[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        // A minimum width: %5d with 42 gives three spaces and then 42, while a longer piece is
        // kept whole.
        std::size_t width = 0;
        std::size_t j = i + 1;
        while (j < Fmt.size() && std::isdigit(static_cast<unsigned char>(Fmt[j]))) {
            width = width * 10 + static_cast<std::size_t>(Fmt[j] - '0');
            ++j;
        }
        // Also catches a '%' with nothing but digits after it, where j has reached the end.
        if (j >= Fmt.size() || (Fmt[j] != 'd' && Fmt[j] != 's')) {
            throw EConvertError("Format '" + Fmt + "' invalid or incompatible with argument");
        }
        // Arguments are taken in order; surplus ones are ignored.
        if (next >= args.size() || args[next]->IsText() != (Fmt[j] == 's')) {
            throw EConvertError("Format '" + Fmt + "' invalid or incompatible with argument");
        }
        const TVarRec& arg = *args[next++];
        std::string piece = arg.IsText() ? arg.Text() : std::to_string(arg.Integer());
        if (piece.size() < width) result.append(width - piece.size(), ' ');
        result += piece;
        i = j;
    }
    return result;
}

}  // namespace Ostrel
