// Message formatting for the plain exception.
#include "exception.h"

namespace toolkit {

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" at the very end, or before a character other than "s" or "%", is copied as it
        // stands: "50%" stays "50%".
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                if (next != args.end()) {
                    // Goes to the output without being scanned again, so a "%s" inside an argument
                    // remains plain text.
                    out += *next++;
                }
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace toolkit
