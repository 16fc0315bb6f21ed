// Tests of in_trv.dll as the 32-bit media player sees it: the module record's layout in 4-byte
// members, the record reached through the DLL's export, and the extended entry points with
// names outside the ANSI code page.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"
#include "plugin/winamp.h"

using namespace trv;

namespace {

// The host reads the record member by member at 4-byte steps; a member of another width or
// padding between members would shift every one after it.
constexpr size_t inModuleMembers = 38;
// Twenty members of 4 bytes make 80 bytes. The offset checks below pin single members too, because
// two errors that cancel out would leave the total size unchanged.
constexpr size_t outModuleMembers = 20;
static_assert(sizeof(void*) == 4, "the Windows build is 32-bit");
static_assert(sizeof(In_Module) == inModuleMembers * 4);
static_assert(offsetof(In_Module, hMainWindow) == 2 * 4);
static_assert(offsetof(In_Module, Play) == 14 * 4);
static_assert(offsetof(In_Module, SAVSAInit) == 24 * 4);
// The last member starts at (38 - 1) * 4 = 148 in a record of 152 bytes, so nothing can be
// appended after it without failing here.
static_assert(offsetof(In_Module, outMod) == (inModuleMembers - 1) * 4);
static_assert(sizeof(Out_Module) == outModuleMembers * 4);
static_assert(offsetof(Out_Module, Open) == 9 * 4);
static_assert(offsetof(Out_Module, GetWrittenTime) == (outModuleMembers - 1) * 4);

using GetModule = In_Module* (*)();

TEST(InTrvDll, HandsOutOneRecordThroughItsExport) {
    const std::string path = std::string(TRV_BINARY_DIR) + "/bin/in_trv.dll";
    PlatformLibrary* library = OpenLibrary(path.c_str());
    ASSERT_NE(library, nullptr) << path;
    GetModule getModule =
        reinterpret_cast<GetModule>(FindLibraryFunction(library, "winampGetInModule2"));
    ASSERT_NE(getModule, nullptr);
    In_Module* module = getModule();
    ASSERT_NE(module, nullptr);
    // A second call must return the same address, so a pointer kept from the first call stays the
    // current record.
    EXPECT_EQ(getModule(), module);
    EXPECT_EQ(module->version, 0x100);
    EXPECT_STREQ(module->description, "Tarvel Player v" TRV_PROJECT_VERSION);
    // The list is pairs of zero-terminated strings in one block: the extension, then its
    // description. "TRV" is 3 characters long, so the description starts at offset 3 + 1 = 4.
    const char* extensions = module->FileExtensions;
    EXPECT_STREQ(extensions, "TRV");
    const char* second = extensions + std::strlen(extensions) + 1;
    EXPECT_STREQ(second, "Tarvel Music File (*.TRV)");
    EXPECT_EQ(second[std::strlen(second) + 1], '\0') << "the list ends with an empty string";
    // The answer is 0 even for a name ending in .trv, so this call does not claim files by
    // extension.
    EXPECT_EQ(module->IsOurFile("song.trv"), 0);
    EXPECT_EQ(module->InfoBox(nullptr, nullptr), 0);
    EXPECT_EQ(FindLibraryFunction(library, "GetFileInfo"), nullptr);
    CloseLibrary(library);
}

using ExtendedOpen = intptr_t (*)(const char*, int*, int*, int*, int*);
using ExtendedOpenWide = intptr_t (*)(const wchar_t*, int*, int*, int*, int*);
using ExtendedGetData = size_t (*)(intptr_t, char*, size_t, int*);
using ExtendedClose = void (*)(intptr_t);
using ExtendedInfoWide = int (*)(const wchar_t*, const char*, wchar_t*, int);

// The pointers lead into the loaded DLL and are valid only until CloseLibrary is called on
// library. Whoever receives the struct closes it, after the last call through any of them.
struct ExtendedEntries {
    PlatformLibrary* library;
    ExtendedOpen open;
    ExtendedOpenWide openWide;
    ExtendedGetData getData;
    ExtendedClose close;
    ExtendedInfoWide infoWide;
};

// The cast is unchecked: Function must match the export's real signature. A name that is not found
// stays null through the cast, which lets the tests assert on single entries.
template <typename Function>
Function Find(PlatformLibrary* library, const char* name) {
    return reinterpret_cast<Function>(FindLibraryFunction(library, name));
}

ExtendedEntries LoadExtendedEntries() {
    const std::string path = std::string(TRV_BINARY_DIR) + "/bin/in_trv.dll";
    PlatformLibrary* library = OpenLibrary(path.c_str());
    // The values fill the struct by position, so their order must follow the order of its members.
    return {library,
            Find<ExtendedOpen>(library, "winampGetExtendedRead_open"),
            Find<ExtendedOpenWide>(library, "winampGetExtendedRead_openW"),
            Find<ExtendedGetData>(library, "winampGetExtendedRead_getData"),
            Find<ExtendedClose>(library, "winampGetExtendedRead_close"),
            Find<ExtendedInfoWide>(library, "winampGetExtendedFileInfoW")};
}

// Reads until getData returns 0, then closes the handle, so the caller must not use it again. Only
// the got bytes of each round are appended, since a round may fill less than the whole buffer.
std::vector<char> ReadAll(const ExtendedEntries& entries, intptr_t handle) {
    std::vector<char> pcm;
    char buffer[8192];
    size_t got;
    while ((got = entries.getData(handle, buffer, sizeof buffer, nullptr)) != 0) {
        pcm.insert(pcm.end(), buffer, buffer + got);
    }
    entries.close(handle);
    return pcm;
}

// Greek, Cyrillic and CJK together fit no ANSI code page: only the wide file API reaches it.
TEST(InTrvDll, ReadsAScoreByAWideName) {
    ExtendedEntries entries = LoadExtendedEntries();
    ASSERT_NE(entries.library, nullptr);
    ASSERT_NE(entries.openWide, nullptr);
    ASSERT_NE(entries.infoWide, nullptr);
    const char score[] = "V1 Q0 1 2 3 V2 Q-3 -1 M\r\n";
    const wchar_t* wideName = L"\u03BC\u03BF\u03C5\u0441\u0438\u043A\u97F3\u697D.trv";
    const char* plainName = "plain-copy.trv";
    BOOL lossy = FALSE;
    char ansi[64];
    // The conversion sets lossy when a character had to be replaced by the default one. Without
    // this check the test could pass on a machine whose code page holds the name, and would then
    // prove nothing about the wide calls.
    WideCharToMultiByte(CP_ACP, 0, wideName, -1, ansi, sizeof ansi, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the name must lie outside the ANSI code page";
    // Both files get the same bytes, so any difference in the results comes from how the file was
    // opened.
    for (const wchar_t* name : {wideName, L"plain-copy.trv"}) {
        HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // The size less 1 leaves out the string's terminating zero, which is no part of the score.
        ASSERT_TRUE(WriteFile(file, score, sizeof score - 1, &written, nullptr));
        // The file was created with share mode 0, so no other open can succeed until this handle
        // is closed.
        CloseHandle(file);
    }
    int size = 0;
    intptr_t wide = entries.openWide(wideName, &size, nullptr, nullptr, nullptr);
    ASSERT_NE(wide, 0);
    std::vector<char> widePcm = ReadAll(entries, wide);
    intptr_t plain = entries.open(plainName, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, 0);
    // The size reported at opening must equal the number of bytes delivered. The plain open passes
    // null for it, which covers the case of a caller who wants none of the four values.
    EXPECT_EQ(static_cast<int>(widePcm.size()), size);
    EXPECT_TRUE(widePcm == ReadAll(entries, plain));

    wchar_t title[64];
    ASSERT_EQ(entries.infoWide(wideName, "title", title, 64), 1);
    // The score is expected to be titled by its file name, extension included, with every
    // character intact.
    EXPECT_STREQ(title, wideName);
    wchar_t length[16];
    wchar_t plainLength[16];
    ASSERT_EQ(entries.infoWide(wideName, "length", length, 16), 1);
    ASSERT_EQ(entries.infoWide(L"plain-copy.trv", "length", plainLength, 16), 1);
    // The lengths are compared with each other as text, so the test does not depend on a
    // particular duration.
    EXPECT_STREQ(length, plainLength);
    DeleteFileW(wideName);
    DeleteFileW(L"plain-copy.trv");
    CloseLibrary(entries.library);
}

} // namespace
