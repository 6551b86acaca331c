// DeepSeek Harness metadata documents. The reader takes a path, so each input is written to
// a file in a private temporary folder first.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "sessions/readers/HarnessLog.h"

using namespace korvane;

namespace {

struct Folder {
    std::string path;
    std::string file;
    Folder() {
        std::string pattern = "/tmp/korvane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        path = pattern;
        file = path + "/ses_2f8c1d7e9a.json";
    }
    ~Folder() {
        unlink(file.c_str());
        rmdir(path.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    FILE* out = std::fopen(folder.file.c_str(), "wb");
    if (!out) abort();
    if (size && std::fwrite(data, 1, size, out) != size) abort();
    std::fclose(out);
    auto document = HarnessLog::metadata(folder.file, folder.path);
    KORVANE_FUZZ_CHECK(!document || document->is_object());
    return 0;
}
