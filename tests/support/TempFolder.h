// A fresh folder under /tmp for one test, removed with all that it holds at
// the test's end; for a test that names its files as operands are typed,
// also the working folder until then.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

struct TempFolder {
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        if (entered) {
            EXPECT_EQ(chdir(previous), 0);
        }
        if (!path.empty()) {
            EXPECT_EQ(nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS), 0) << path;
        }
    }

    // Makes /tmp/vornik-NAME-XXXXXX; with enter, works in it.
    void Make(const char* name, bool enter = false) {
        std::string pattern = std::string("/tmp/vornik-") + name + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        path = pattern;
        if (enter) {
            ASSERT_EQ(getcwd(previous, sizeof previous), previous);
            ASSERT_EQ(chdir(path.c_str()), 0);
            entered = true;
        }
    }

    std::string Path(const std::string& name) const { return path + "/" + name; }

    static int RemoveEntry(const char* name, const struct stat*, int, struct FTW*) { return remove(name); }

    std::string path;
    char previous[PATH_MAX] = {};
    bool entered = false;
};

// A fixture whose every test has a folder of its own.
class TempFolderTest : public testing::Test {
protected:
    explicit TempFolderTest(const char* name, bool enter = false) : tempName(name), tempEntered(enter) {}
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(temp.Make(tempName, tempEntered)); }
    std::string Path(const std::string& name) const { return temp.Path(name); }

    const char* tempName;
    bool tempEntered;  // the working folder while the test runs
    TempFolder temp;
};
