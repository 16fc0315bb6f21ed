// Tests of in_trv.dll as the 32-bit media player sees it: the module record's layout in 4-byte
// members, and the record reached through the DLL's one export.
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "plugin/winamp.h"

using namespace trv;

namespace {

// The host reads the record member by member at 4-byte steps; a member of another width or
// padding between members would shift every one after it.
constexpr size_t inModuleMembers = 38;
constexpr size_t outModuleMembers = 20;
static_assert(sizeof(void*) == 4, "the Windows build is 32-bit");
static_assert(sizeof(In_Module) == inModuleMembers * 4);
static_assert(offsetof(In_Module, hMainWindow) == 2 * 4);
static_assert(offsetof(In_Module, Play) == 14 * 4);
static_assert(offsetof(In_Module, SAVSAInit) == 24 * 4);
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
    EXPECT_EQ(getModule(), module);
    EXPECT_EQ(module->version, 0x100);
    EXPECT_STREQ(module->description, "Tarvel Player v1.0");
    const char* extensions = module->FileExtensions;
    EXPECT_STREQ(extensions, "TRV");
    const char* second = extensions + std::strlen(extensions) + 1;
    EXPECT_STREQ(second, "Tarvel Music File (*.TRV)");
    EXPECT_EQ(second[std::strlen(second) + 1], '\0') << "the list ends with an empty string";
    EXPECT_EQ(module->IsOurFile("song.trv"), 0);
    EXPECT_EQ(module->InfoBox(nullptr, nullptr), 0);
    EXPECT_EQ(FindLibraryFunction(library, "GetFileInfo"), nullptr);
    CloseLibrary(library);
}

} // namespace
