// The settings file: lookups without regard to case, defaults for whatever is
// missing, writes that keep the rest of the file, and refused writes.

#include "platform/IniFile.h"

#include "FileTestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cadenzo::platform;
using cadenzo::testing::readFile;
using cadenzo::testing::TempFolder;
using cadenzo::testing::writeFile;

namespace {

TEST(IniFile, ReadsKeysWithoutRegardToCase) {
    TempFolder folder;
    const std::string path = folder.file("Config.Ini");
    writeFile(path, "; a comment=1\r\n"
                    "[Form]\r\n"
                    "Top=216\r\n"
                    "  left = -5  \r\n"
                    "[SETTING]\r\n"
                    "PlayMode=3\r\n"
                    "Last Play=12abc\r\n"
                    "Big=2147483648\r\n"
                    "Plus=+7\r\n"
                    "Empty=\r\n"
                    "Show List=1\n"
                    "[Volume]\n"
                    "Media Player=60\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.exists());
    const struct {
        const char* section;
        const char* key;
        int32_t expected;
    } cases[] = {
        {"form", "TOP", 216},
        {"Form", "Left", -5},
        {"Setting", "playmode", 3},
        {"Volume", "Media Player", 60},
        {"Setting", "Plus", 7},
        // Not whole numbers, or out of range: the default.
        {"Setting", "Last Play", -1},
        {"Setting", "Big", -1},
        {"Setting", "Empty", -1},
        // Missing key or section; the volume key is not a section.
        {"Setting", "First Run", -1},
        {"Media Player", "Volume", -1},
        {"", "; a comment", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readInteger(c.section, c.key, -1), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.readBool("setting", "show list", false));
    EXPECT_FALSE(ini.readBool("Setting", "Missing", false));
    EXPECT_TRUE(ini.readBool("Setting", "Missing", true));
    EXPECT_EQ(ini.readString("Form", "LEFT", "d"), "-5");
    EXPECT_EQ(ini.readString("Setting", "Empty", "d"), "");

    IniFile missing(folder.file("none.ini"));
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.readInteger("Form", "Top", 42), 42);
    EXPECT_EQ(missing.readString("Form", "Top", "x"), "x");
}

TEST(IniFile, WritesANewFileWithCrLf) {
    TempFolder folder;
    IniFile ini(folder.file("Config.Ini"));
    ini.writeInteger("Form", "Top", 216);
    ini.writeInteger("Form", "Left", 331);
    ini.writeInteger("Setting", "Last Play", 0);
    ini.writeBool("Setting", "First Run", true);
    ini.writeInteger("Volume", "Media Player", 60);
    ini.writeInteger("Form", "Width", 255);
    EXPECT_EQ(readFile(ini.path()), "[Form]\r\nTop=216\r\nLeft=331\r\nWidth=255\r\n"
                                    "\r\n[Setting]\r\nLast Play=0\r\nFirst Run=1\r\n"
                                    "\r\n[Volume]\r\nMedia Player=60\r\n");
    EXPECT_EQ(ini.readInteger("volume", "media player", 0), 60);
}

TEST(IniFile, AWriteKeepsEveryOtherLine) {
    TempFolder folder;
    const std::string path = folder.file("Config.Ini");
    writeFile(path, "# kept\n"
                    "[form]\n"
                    "TOP = 1\n"
                    "odd line without equals\n"
                    "\n"
                    "[Other]\n"
                    "Top=9\n");
    IniFile ini(path);
    ini.writeInteger("Form", "Top", 20);
    ini.writeInteger("FORM", "Height", 92);
    ini.writeString("New", "Key", "a value");
    // The file's own line ends are kept; the key keeps its spelling.
    EXPECT_EQ(readFile(path), "# kept\n"
                              "[form]\n"
                              "TOP=20\n"
                              "odd line without equals\n"
                              "Height=92\n"
                              "\n"
                              "[Other]\n"
                              "Top=9\n"
                              "\n"
                              "[New]\n"
                              "Key=a value\n");
    EXPECT_EQ(ini.readInteger("Other", "Top", 0), 9);
}

// Several keys in one write give the file that writing them one at a time
// gives: into a section that has some of them, a new section, a new file.
TEST(IniFile, KeysWrittenTogetherGiveTheSameFileAsOneByOne) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"count", "2"}, {"Plugin1", "in_a.so"}, {"Plugin2", "in_b.so"}, {"PluginFirst", "0"}};
    const struct {
        const char* name;
        const char* before; // nullptr: no file
        const char* section;
    } cases[] = {
        {"section with some of the keys",
         "[Plugins]\r\nCount=5\r\nPlugin2=old.so\r\nOther=x\r\n[Next]\r\nA=1\r\n", "plugins"},
        {"section missing", "[Form]\nTop=1\n\n", "Plugins"},
        {"no file yet", nullptr, "Plugins"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string together = folder.file("together.ini");
        const std::string oneByOne = folder.file("one-by-one.ini");
        if (c.before != nullptr) {
            writeFile(together, c.before);
            writeFile(oneByOne, c.before);
        }
        IniFile(together).writeStrings(c.section, keys);
        IniFile single(oneByOne);
        for (const auto& [key, value] : keys) {
            single.writeString(c.section, key, value);
        }
        EXPECT_EQ(readFile(together), readFile(oneByOne));
        EXPECT_EQ(IniFile(together).readInteger("Plugins", "Count", -1), 2);
    }
}

TEST(IniFile, ARefusedWriteRaisesAndKeepsTheFile) {
    TempFolder folder;
    // A folder that is a file: no one, root included, can create in it.
    const std::string blocker = folder.file("blocker");
    writeFile(blocker, "x");
    IniFile nowhere(blocker + "/Config.Ini");
    try {
        nowhere.writeInteger("Form", "Top", 1);
        FAIL() << "the write went through";
    } catch (const IniWriteError& error) {
        EXPECT_STREQ(error.what(), ("Unable to write to " + blocker + "/Config.Ini").c_str());
        EXPECT_EQ(error.path(), blocker + "/Config.Ini");
    }

    // A write stopped part-way (a file-size limit, as a full disk would):
    // raised, and the file keeps its content. Done in a child process so the
    // limit does not reach the tests.
    const std::string path = folder.file("Config.Ini");
    const std::string old = "[Form]\r\nTop=5\r\n";
    writeFile(path, old);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            IniFile(path).writeInteger("Form", "Top", 6);
        } catch (const IniWriteError& error) {
            _exit(error.what() == "Unable to write to " + path ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2);
}

} // namespace
