// The engine loader: all names or none, one load per run, nothing printed.
// Runs against stand-in libraries built beside this test (complete, and
// lacking one name) and, when it has been built, against the real engine.

#include "player/EngineLibrary.h"

#include "FakeEngine.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace cadenzo::player;

namespace {

const std::string kFakeCompleteDir = CADENZO_FAKE_ENGINE_DIR "/complete";
const std::string kFakeLackingDir = CADENZO_FAKE_ENGINE_DIR "/lacking";

using Slot = std::pair<const char*, void*>;

std::vector<Slot> BassSlots() {
    std::vector<Slot> slots;
#define CADENZO_LIST_SLOT(name) slots.emplace_back(#name, reinterpret_cast<void*>(Bass().name));
    CADENZO_ENGINE_FUNCTIONS(CADENZO_LIST_SLOT)
#undef CADENZO_LIST_SLOT
    return slots;
}

std::vector<Slot> WmaSlots() {
    std::vector<Slot> slots;
#define CADENZO_LIST_SLOT(name) slots.emplace_back(#name, reinterpret_cast<void*>(BassWma().name));
    CADENZO_WMA_FUNCTIONS(CADENZO_LIST_SLOT)
#undef CADENZO_LIST_SLOT
    return slots;
}

// The engine and its add-on go through the same loader rules; each case
// names one library's functions.
struct LibraryCase {
    const char* label;
    const char* fileName;
    const char* omittedName; // what the lacking stand-in leaves out
    bool (*load)(const std::string&, const std::string&);
    void (*unload)();
    bool (*loaded)();
    std::vector<Slot> (*slots)();
};

void PrintTo(const LibraryCase& library, std::ostream* out) {
    *out << library.label;
}

const LibraryCase kLibraries[] = {
    {"Engine", "libbass.so", "BASS_ChannelIsSliding", LoadBASSLibrary, FreeBASSLibrary,
     BassLibraryLoaded, BassSlots},
    {"WmaAddOn", "libbasswma.so", "BASS_WMA_EncodeClose", LoadWMALibrary, FreeWMALibrary,
     WmaLibraryLoaded, WmaSlots},
};

// True when the library at `path` is mapped into this process, without
// loading it.
bool IsMapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "cadenzo-loader-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LoaderTest : public ::testing::TestWithParam<LibraryCase> {
protected:
    void TearDown() override {
        FreeWMALibrary();
        FreeBASSLibrary();
    }

    std::string completePath() const { return kFakeCompleteDir + "/" + GetParam().fileName; }
    std::string lackingPath() const { return kFakeLackingDir + "/" + GetParam().fileName; }

    void expectTableEmpty() const {
        for (const auto& [name, slot] : GetParam().slots()) {
            EXPECT_EQ(slot, nullptr) << name;
        }
    }

    // Every slot holds the address the library exports under the slot's own
    // name: no slot is empty, shifted or bound to another library.
    void expectTableBoundTo(const std::string& path) const {
        void* own = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(own, nullptr) << path << " is not loaded";
        for (const auto& [name, slot] : GetParam().slots()) {
            EXPECT_NE(slot, nullptr) << name;
            EXPECT_EQ(slot, dlsym(own, name)) << name;
        }
        dlclose(own);
    }
};

TEST_P(LoaderTest, BindsEveryNameToItsOwnEntryPoint) {
    const LibraryCase& library = GetParam();
    ASSERT_TRUE(library.load(kFakeCompleteDir, library.fileName));
    EXPECT_TRUE(library.loaded());
    expectTableBoundTo(completePath());
}

TEST_P(LoaderTest, AcceptsFolderEndingWithSeparator) {
    const LibraryCase& library = GetParam();
    ASSERT_TRUE(library.load(kFakeCompleteDir + "/", library.fileName));
    expectTableBoundTo(completePath());
}

TEST_P(LoaderTest, FileThatCannotBeLoadedIsRefusedSilently) {
    const LibraryCase& library = GetParam();
    TempFolder folder;
    const std::string target = folder.path() + "/" + library.fileName;
    struct Damage {
        const char* label;
        void (*make)(const std::string& target, const std::string& complete);
    };
    const Damage damages[] = {
        {"missing", [](const std::string&, const std::string&) {}},
        {"text, not a library",
         [](const std::string& target, const std::string&) {
             WriteFile(target, "this is not a shared object\n");
         }},
        {"library cut short",
         [](const std::string& target, const std::string& complete) {
             WriteFile(target, ReadFile(complete).substr(0, 200));
         }},
        {"empty file",
         [](const std::string& target, const std::string&) { WriteFile(target, ""); }},
        {"folder with the library's name",
         [](const std::string& target, const std::string&) { fs::create_directory(target); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        std::error_code ignored;
        fs::remove_all(target, ignored);
        damage.make(target, completePath());

        ::testing::internal::CaptureStderr();
        const bool loaded = library.load(folder.path(), library.fileName);
        const std::string printed = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(loaded);
        EXPECT_FALSE(library.loaded());
        EXPECT_EQ(printed, "");
        EXPECT_EQ(dlerror(), nullptr) << "a loader message was left behind";
        expectTableEmpty();
    }
}

TEST_P(LoaderTest, LibraryLackingOneNameIsReleasedAndRejected) {
    const LibraryCase& library = GetParam();
    {
        // The stand-in really is complete but for that one name.
        void* own = dlopen(lackingPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(dlsym(own, library.omittedName), nullptr);
        for (const auto& [name, slot] : library.slots()) {
            if (std::string(name) != library.omittedName) {
                EXPECT_NE(dlsym(own, name), nullptr) << name;
            }
        }
        dlclose(own);
        ASSERT_FALSE(IsMapped(lackingPath()));
    }

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(library.load(kFakeLackingDir, library.fileName));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dlerror(), nullptr);
    EXPECT_FALSE(library.loaded());
    expectTableEmpty();
    EXPECT_FALSE(IsMapped(lackingPath())) << "the rejected library was not released";

    // Nothing of the failed attempt stands in the way of a good library.
    EXPECT_TRUE(library.load(kFakeCompleteDir, library.fileName));
    expectTableBoundTo(completePath());
}

TEST_P(LoaderTest, SecondLoadSucceedsWithoutLoadingAgain) {
    const LibraryCase& library = GetParam();
    ASSERT_TRUE(library.load(kFakeCompleteDir, library.fileName));
    // Neither a folder without the library nor a library lacking a name is
    // even opened once a library is loaded.
    EXPECT_TRUE(library.load("/nonexistent-cadenzo-folder", library.fileName));
    EXPECT_TRUE(library.load(kFakeLackingDir, library.fileName));
    EXPECT_FALSE(IsMapped(lackingPath()));
    EXPECT_TRUE(library.loaded());
    expectTableBoundTo(completePath());

    // One unload releases it completely: it was opened once.
    library.unload();
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(IsMapped(completePath()));
    expectTableEmpty();
}

TEST_P(LoaderTest, UnloadingWhenNothingIsLoadedLeavesHandleEmpty) {
    const LibraryCase& library = GetParam();
    library.unload();
    EXPECT_FALSE(library.loaded());
    expectTableEmpty();

    ASSERT_TRUE(library.load(kFakeCompleteDir, library.fileName));
    library.unload();
    library.unload();
    EXPECT_FALSE(library.loaded());
    expectTableEmpty();
    EXPECT_FALSE(IsMapped(completePath()));

    // After an unload the library can be loaded again.
    EXPECT_TRUE(library.load(kFakeCompleteDir, library.fileName));
    expectTableBoundTo(completePath());
}

INSTANTIATE_TEST_SUITE_P(Libraries, LoaderTest, ::testing::ValuesIn(kLibraries),
                         [](const auto& info) { return std::string(info.param.label); });

// Reads the stand-in's count of BASS_Free calls through a handle of our own,
// which also keeps the library mapped after the loader releases it.
class FakeEngineProbe {
public:
    explicit FakeEngineProbe(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~FakeEngineProbe() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    bool valid() const { return handle_ != nullptr; }
    int freeCalls() const {
        auto read = reinterpret_cast<FakeFreeCallsFn>(dlsym(handle_, kFakeFreeCallsName));
        return read != nullptr ? read() : -1;
    }

private:
    void* handle_;
};

class EngineLoaderTest : public ::testing::Test {
protected:
    void TearDown() override { FreeBASSLibrary(); }
};

TEST_F(EngineLoaderTest, CallsReachTheLoadedLibrary) {
    ASSERT_TRUE(LoadBASSLibrary(kFakeCompleteDir, "libbass.so"));
    EXPECT_EQ(Bass().BASS_GetVersion(), kFakeEngineVersion);
}

TEST_F(EngineLoaderTest, UnloadFreesTheEngineOnceBeforeReleasingIt) {
    FakeEngineProbe probe(kFakeCompleteDir + "/libbass.so");
    ASSERT_TRUE(probe.valid());
    ASSERT_TRUE(LoadBASSLibrary(kFakeCompleteDir, "libbass.so"));
    EXPECT_EQ(probe.freeCalls(), 0) << "loading must not free the engine";
    FreeBASSLibrary();
    FreeBASSLibrary();
    EXPECT_EQ(probe.freeCalls(), 1);
}

TEST_F(EngineLoaderTest, RejectedLibraryIsNotAskedToFree) {
    FakeEngineProbe probe(kFakeLackingDir + "/libbass.so");
    ASSERT_TRUE(probe.valid());
    EXPECT_FALSE(LoadBASSLibrary(kFakeLackingDir, "libbass.so"));
    FreeBASSLibrary();
    EXPECT_EQ(probe.freeCalls(), 0);
}

TEST(LibraryFolderTest, IsCodexBesideTheExecutable) {
    // This test program is built into the output folder, as every program is.
    const std::string expected = (fs::canonical(CADENZO_OUT_DIR) / "Codex").string();
    EXPECT_EQ(LibraryFolder(), expected);
}

class RealEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        FreeWMALibrary();
        FreeBASSLibrary();
    }
};

TEST_F(RealEngineTest, LoadsFromLibraryFolderAndReportsItsVersion) {
    const std::string folder = LibraryFolder();
    if (!fs::exists(folder + "/libbass.so") || !fs::exists(folder + "/libbasswma.so")) {
        GTEST_SKIP() << "the engine has not been built into " << folder;
    }
    // Libraries under the engine keep what their constructors allocate in
    // their own globals; unloading unmaps those, and leak checking would
    // report the memory as lost. Our own reference keeps them mapped.
    static_cast<void>(dlopen((folder + "/libbass.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    static_cast<void>(dlopen((folder + "/libbasswma.so").c_str(), RTLD_NOW | RTLD_LOCAL));

    ASSERT_TRUE(LoadBASSLibrary(folder, "libbass.so"));
    EXPECT_EQ(Bass().BASS_GetVersion(), 0x00080001u); // 1.8
    EXPECT_TRUE(LoadWMALibrary(folder, "libbasswma.so"));
    EXPECT_TRUE(WmaLibraryLoaded());
}

} // namespace
