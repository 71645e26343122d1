#include "common/loaded_modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Whether the module at `path` is loaded now (looked up without loading it).
bool IsLoaded(const char* path) {
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// A module kept for life stays loaded after its last dlclose, with the memory its global holds
// still reachable (had it gone, the leak check of the sanitized build would report that memory
// at the end of the run); a module that was not kept goes with its close, and a part of a path
// that no loaded module has keeps nothing.
TEST(LoadedModulesTest, AModuleKeptForLifeOutlivesItsClose) {
    void* kept = ::dlopen(TAV_TEST_MODULE_kept, RTLD_NOW | RTLD_LOCAL);
    void* unkept = ::dlopen(TAV_TEST_MODULE_unkept, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kept, nullptr) << ::dlerror();
    ASSERT_NE(unkept, nullptr) << ::dlerror();
    using Touch = int (*)(int allocate);
    auto touch = reinterpret_cast<Touch>(::dlsym(kept, "tav_test_module_touch"));
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch(1), 1);
    EXPECT_EQ(tav::KeepLoadedForLife("tav_test_module_kept"), 1);
    EXPECT_EQ(tav::KeepLoadedForLife("/no such module part/"), 0);
    EXPECT_EQ(tav::KeepLoadedForLife(""), 0);
    ::dlclose(kept);
    ::dlclose(unkept);
    EXPECT_TRUE(IsLoaded(TAV_TEST_MODULE_kept));
    EXPECT_FALSE(IsLoaded(TAV_TEST_MODULE_unkept));
}

}  // namespace
