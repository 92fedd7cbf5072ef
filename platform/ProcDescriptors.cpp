#include "platform/ProcDescriptors.h"

#include <fcntl.h>

#include <cstddef>
#include <cstring>

namespace {

// A plain global rather than a function's static: the programs need nothing
// of the C++ runtime, which keeps their start-up short.
int gDescriptorDirectory = -1;

constexpr char kDescriptorPrefix[] = "/proc/self/fd/";
constexpr size_t kPrefixLength = sizeof kDescriptorPrefix - 1;

}  // namespace

DescriptorName ProcPathOf(int descriptor) {
    DescriptorName path{};
    memcpy(path.text, kDescriptorPrefix, kPrefixLength);
    char digits[12];
    size_t count = 0;
    auto number = static_cast<unsigned>(descriptor);
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (size_t i = 0; i < count; ++i)
        path.text[kPrefixLength + i] = digits[count - 1 - i];
    return path;
}

const char* NameIn(const DescriptorName& path) {
    return path.text + kPrefixLength;
}

int DescriptorDirectory() {
    if (gDescriptorDirectory < 0)
        gDescriptorDirectory = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return gDescriptorDirectory;
}
