// Tests of library loading: a missing library gives nullptr; a system library opens and its
// functions are found, unknown names are not.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace trv;

namespace {

// A library every system has, exporting the C library's cos.
#ifdef _WIN32
constexpr const char* systemLibrary = "msvcrt.dll";
#else
constexpr const char* systemLibrary = "libm.so.6";
#endif

TEST(OpenLibrary, MissingLibraryGivesNull) {
    const std::string missing = std::string(TRV_BINARY_DIR) + "/no_such_library.dll";
    EXPECT_EQ(OpenLibrary(missing.c_str()), nullptr);
}

TEST(OpenLibrary, FileThatIsNotALibraryGivesNull) {
    const std::string notLibrary = std::string(TRV_SOURCE_DIR) + "/CMakeLists.txt";
    EXPECT_EQ(OpenLibrary(notLibrary.c_str()), nullptr);
}

TEST(FindLibraryFunction, FindsExportsAndOnlyThem) {
    PlatformLibrary* library = OpenLibrary(systemLibrary);
    ASSERT_NE(library, nullptr);
    using Cosine = double (*)(double);
    Cosine cosine = reinterpret_cast<Cosine>(FindLibraryFunction(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(FindLibraryFunction(library, "noSuchFunctionAnywhere"), nullptr);
    CloseLibrary(library);
}

} // namespace
