// Loads a built module the way the host editor does and prints what the host would list: the
// filter's name, its sliders and check boxes with their labels (Shift_JIS shown as UTF-8),
// defaults and ranges, and the information text.
//   venthra-describe-module [path/to/Quorvil.so]
#include <dlfcn.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/descriptor.h"

namespace {

// Converts CP932 text to UTF-8 with iconv, allowing four output bytes for each input byte. It
// returns the raw bytes unchanged if the converter cannot be opened or the conversion fails.
std::string ShiftJisToUtf8(const char* text) {
    iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out(std::strlen(text) * 4 + 1, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = std::strlen(text);
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(convert, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(convert);
    if (result == static_cast<size_t>(-1)) return text;
    // Trims the buffer to the bytes iconv actually wrote.
    out.resize(out.size() - outLeft);
    return out;
}

// Space-separated uppercase hex of each byte, so "AB" gives "41 42". The 4-byte buffer holds a
// space, two digits and the terminator.
std::string Hex(const char* text) {
    std::string hex;
    for (const char* p = text; *p; ++p) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", hex.empty() ? "" : " ",
                      static_cast<unsigned char>(*p));
        hex += byte;
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument, the path falls back to VENTHRA_MODULE_PATH.
    const char* path = argc > 1 ? argv[1] : VENTHRA_MODULE_PATH;
    // RTLD_NOW resolves every symbol at load time, so a module with unresolved dependencies fails
    // here rather than at the first call.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "venthra-describe-module: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    using GetFilterTableFn = venthra::FilterDescriptor* (*)();
    auto getFilterTable = reinterpret_cast<GetFilterTableFn>(dlsym(module, "GetFilterTable"));
    if (getFilterTable == nullptr) {
        std::fprintf(stderr, "venthra-describe-module: %s exports no GetFilterTable\n", path);
        return 1;
    }
    // The per-slider and per-check-box arrays are read up to trackCount and checkCount entries.
    const venthra::FilterDescriptor& d = *getFilterTable();
    std::printf("module       %s\n", path);
    std::printf("filter       %s (flags 0x%08X)\n", d.name, d.flags);
    std::printf("information  %s\n\n", ShiftJisToUtf8(d.information).c_str());
    std::printf("sliders (index, default, range, label, label bytes)\n");
    for (int i = 0; i < d.trackCount; ++i) {
        std::printf("  %d  %4d  %d..%-4d  %s  [%s]\n", i, d.trackDefaults[i], d.trackMinimums[i],
                    d.trackMaximums[i], ShiftJisToUtf8(d.trackLabels[i]).c_str(),
                    Hex(d.trackLabels[i]).c_str());
    }
    std::printf("\ncheck boxes (index, default, label, label bytes)\n");
    for (int i = 0; i < d.checkCount; ++i) {
        // A default of exactly 1 prints "on"; any other value prints "off".
        std::printf("  %d  %-3s  %s  [%s]\n", i, d.checkDefaults[i] == 1 ? "on" : "off",
                    ShiftJisToUtf8(d.checkLabels[i]).c_str(), Hex(d.checkLabels[i]).c_str());
    }
    return 0;
}
